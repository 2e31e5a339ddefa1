// The writers' settings rules as the divide-file filter applies them: test writers whose pages
// have the classes of the IC recorder's and the DSS writer's pages load from the test's own
// plug-in folder, and the form the rules fit to the material is read back from the filter's
// profile.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/registry/registry_key.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/divide_file/divide_file_interface.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "testing/test_support.h"

namespace filtertest {
namespace {

namespace fs = std::filesystem;

// The folder VsStreams takes its modules from: the buffer source and the two test writers.
std::string PlugInFolder() {
  const std::string folder = fs::absolute(vs::testing::TestPath("plugins")).string();
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(vs::testing::ProgramDir() + "/VsBufIn.so", folder + "/VsBufIn.so");
  for (const char* module : {"VsTestFormRpx.so", "VsTestFormDss.so"}) {
    fs::copy_file(vs::testing::TestBinary(module), folder + "/" + module);
  }
  return folder;
}

class DivideSettingsTest : public FilterTest {};

TEST_F(DivideSettingsTest, FormsFitTheMaterialAndReachTheProfile) {
  wave_test::ChainStreams streams(vs::testing::ProgramDir(), vs::testing::TestPath("cache"), 0x333, PlugInFolder());
  ASSERT_NE(streams.manager, nullptr);
  FilterLibrary library("VsDivideFilter");
  ComPtr<IBaseFilter> filter = library.Create(CLSID_DivideFile);
  ComPtr<IDivideFile> control;
  ASSERT_EQ(filter.As(&control), S_OK);
  const std::string out = vs::testing::TestPath("out") + "/";
  fs::create_directories(out);
  ASSERT_EQ(control->SetFolder(out.c_str()), S_OK);

  struct Case {
    LONG type;
    const char* section;
    const char* key;
    DWORD stored;  // the profile's value before the filter loads it
    DWORD rate;
    WORD channels;
    DWORD form;
  };
  const Case cases[] = {
      {kDivideIcRecorder, "DivideFile\\RpxWriter", "rpx_Form", 0, 8000, 1, 44},
      {kDivideIcRecorder, "DivideFile\\RpxWriter", "rpx_Form", 0, 22050, 1, 42},
      {kDivideIcRecorder, "DivideFile\\RpxWriter", "rpx_Form", 0, 8000, 2, 36},
      {kDivideIcRecorder, "DivideFile\\RpxWriter", "rpx_Form", 40, 22050, 2, 40},
      {kDivideDss, "DivideFile\\DssWriter", "DSS_Format", 0, 11025, 1, 2},
      {kDivideDss, "DivideFile\\DssWriter", "DSS_Format", 0, 16000, 1, 1},
      {kDivideDss, "DivideFile\\DssWriter", "DSS_Format", 2, 16000, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.rate) + " Hz, stored " + std::to_string(c.stored));
    {
      RegistryKey key;
      ASSERT_EQ(key.Create(c.section), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword(c.key, c.stored), ERROR_SUCCESS);
    }
    WaveFormat format;
    format.SetPcm(c.rate, 16, c.channels);
    ASSERT_EQ(control->SetFormat(&format), S_OK);
    ASSERT_EQ(control->SetOutputType(c.type), S_OK);
    ASSERT_EQ(control->SaveSettings(), S_OK);
    RegistryKey key;
    ASSERT_EQ(key.Open(c.section), ERROR_SUCCESS);
    DWORD form = 0;
    ASSERT_EQ(key.QueryDword(c.key, &form), ERROR_SUCCESS);
    EXPECT_EQ(form, c.form);
  }
  control = nullptr;
  filter = nullptr;
}

}  // namespace
}  // namespace filtertest
