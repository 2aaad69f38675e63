#pragma once
// An 80 x 25 terminal emulated by libvterm: bytes in, the screen's text, cursor and pen out.
#include "harness/qiv_run.h"

#include <functional>
#include <string>

struct VTerm;

namespace qivtest {

class EmulatedTerminal {
  public:
    static constexpr int Rows = 25;
    static constexpr int Columns = 80;

    // `reply` receives what the terminal answers to queries (device status, attributes, ...).
    explicit EmulatedTerminal(std::function<void(const char*, size_t)> reply);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void Feed(const char* bytes, size_t length);
    Screen Snapshot() const;

  private:
    static void OnOutput(const char* bytes, size_t length, void* user);
    VTerm* vt_;
    std::function<void(const char*, size_t)> reply_;
};

} // namespace qivtest
