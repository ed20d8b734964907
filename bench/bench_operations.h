// What the profile operations work on when a benchmark runs them: a page that holds only its
// texts, and boxes that agree to everything. A failure notice would make the figures
// meaningless, so it ends the benchmark.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "operations.h"

namespace tdv::bench {

struct NullPage : ProfilePage {
  std::string name, list, caption;
  std::string ListText() const override { return list; }
  bool ListHolds(std::string_view) const override { return true; }
  void AppendToList(const std::string&) override {}
  void RemoveSelectedEntry() override {}
  std::vector<std::string> ListItems() const override { return {list}; }
  void SetListItems(const std::vector<std::string>&) override {}
  std::string NameText() const override { return name; }
  void SetNameText(const std::string& t) override { name = t; }
  void SetButtonEnabled(PageButton, bool) override {}
  void SetProfileCaption(const std::string& c) override { caption = c; }
  std::string ProfileCaption() const override { return caption; }
};

struct QuietUi : DialogService, WindowService {
  void Notice(const std::string& t) override {
    std::fprintf(stderr, "notice: %s\n", t.c_str());
    std::exit(1);
  }
  bool AskWarning(const std::string&) override { return true; }
  bool AskConfirm(const std::string&) override { return true; }
  void Error(const std::string&) override {}
  void SetWindowCaption(const std::string&) override {}
  void SetBusyCursor(bool) override {}
};

}  // namespace tdv::bench
