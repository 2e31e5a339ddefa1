// A list control of a settings dialog as its logic sees it: texts with item data and a selection.
#pragma once

#include <string>
#include <vector>

struct FormItem {
  std::string text;
  int data;
};

struct FormList {
  std::vector<FormItem> items;
  int selection = -1;
  bool visible = true;
  bool enabled = true;

  void Clear() {
    items.clear();
    selection = -1;
  }
  void Add(std::string text, int data) { items.push_back({std::move(text), data}); }
  // The item data of the selection, or `none` without one.
  int SelectedData(int none) const { return selection >= 0 ? items[selection].data : none; }
  // Selects the first item with that data; false, the selection unchanged, when there is none.
  bool SelectData(int data) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].data == data) {
        selection = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  int IndexOf(int data) const {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].data == data) return static_cast<int>(i);
    }
    return -1;
  }
};
