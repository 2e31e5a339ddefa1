// The start-up step that resets the AIFF reader's and writer's channel tables for 3 to 6 channels
// to the identity order.
#pragma once

class IStreamManager;

// The AIFF channel table record: count, map, count again, map again.
inline constexpr unsigned kAiffChannelTableSize = 72;
void BuildAiffChannelTable(unsigned channels, unsigned char record[kAiffChannelTableSize]);

// A class missing from the manager, without a factory or without the channel-table object is
// skipped.
void WriteAiffChannelTables(IStreamManager& manager);
