// The process on Windows: the console control handler, the command tail,
// the console or plain output on standard output, and the report channel.
#include <windows.h>

#include <string>

#include "platform/plain_console.h"
#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win32_console.h"

namespace defmorph::platform {
namespace {

HANDLE standardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE standardInput() { return GetStdHandle(STD_INPUT_HANDLE); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Output the host refuses (a closed pipe) has nowhere left to go.
void writeAll(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0)
      return;
    bytes.remove_prefix(written);
  }
}

// The break keys never end a run; a closing console window still does,
// once the console has been given back.
BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  restoreConsoleNow();
  return FALSE;
}

// Long enough for a key still held from typing to be let go.
constexpr DWORD PauseMilliseconds = 200;
// After the key, input is discarded until none has come for this long, so
// that a second key typed with it or the rest of a paste does not reach the
// shell; a key held down ends that after the limit.
constexpr DWORD QuietMilliseconds = 150;
constexpr DWORD QuietLimitMilliseconds = 2000;

bool isModifierOnly(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// Discards input until none has come for QuietMilliseconds, or for no
// longer than QuietLimitMilliseconds.
void discardUntilQuiet(HANDLE input) {
  const ULONGLONG start = GetTickCount64();
  FlushConsoleInputBuffer(input);
  while (WaitForSingleObject(input, QuietMilliseconds) == WAIT_OBJECT_0 &&
         GetTickCount64() - start < QuietLimitMilliseconds)
    FlushConsoleInputBuffer(input);
  FlushConsoleInputBuffer(input);
}

// A short pause, keys typed before discarded, one key press read without
// echo (Ctrl-C counts as a key too), the keys after it discarded.
void waitForKeyPress() {
  const HANDLE input = standardInput();
  DWORD mode = 0;
  const bool haveMode = GetConsoleMode(input, &mode) != 0;
  if (haveMode) SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  Sleep(PauseMilliseconds);
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown && !isModifierOnly(key)) break;
  }
  discardUntilQuiet(input);
  if (haveMode) SetConsoleMode(input, mode);
}

class StandardOutput final : public host::ReportChannel {
 public:
  // At the console the report goes where the screen left the cursor and
  // scrolls only the text area, as the screen does.
  void write(std::string_view bytes) override {
    const HANDLE output = standardOutput();
    if (isConsole(output))
      typeOnConsole(output, bytes);
    else
      writeAll(output, bytes);
  }

  bool atConsole() override { return isConsole(standardInput()) && isConsole(standardOutput()); }

  void waitForKey() override { waitForKeyPress(); }
};

}  // namespace

void prepareProcess() {
  SetConsoleCtrlHandler(onControl, TRUE);
  // A drive without its medium is a failure to report, not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::string commandTail(int, char**) { return commandTailOf(GetCommandLineW()); }

std::unique_ptr<host::Console> openConsole() {
  const HANDLE output = standardOutput();
  if (isConsole(output)) return std::make_unique<Win32Console>(output);
  return std::make_unique<PlainConsole>(
      [output](std::string_view bytes) { writeAll(output, bytes); });
}

host::ReportChannel& reportChannel() {
  static StandardOutput channel;
  return channel;
}

}  // namespace defmorph::platform
