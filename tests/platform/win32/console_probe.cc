// Runs a program in this console and reads back what it left there, cell
// by cell, for the console tests of the Windows program:
//   console_probe DUMP [--cursor-last | --history N]
//                 [--key-after TEXT | --paste-after TEXT] PROGRAM [TAIL]
// The program's command line is PROGRAM followed by TAIL exactly as given,
// so that a tail of blanks or a leading tab reaches it unquoted.
// Before the program starts, the console gets a known state: output code
// page 850, text attribute 1E, a cursor of size 50 shown, the window
// blanked and "row 25 before the run" on row 25, the cursor at the top
// left (with --cursor-last at the start of the window's last row, where a
// shell leaves it once it has filled the window), and a key is typed
// before the program starts. --history N gives the screen buffer N rows
// above the window, as a console whose buffer is taller than its window
// has after a while, and fills those and all but the last row of the window
// with "history 1", "history 2" ... (row 25 then with its marker); the
// cursor waits on the last row. --history 0 is a used window of old lines
// in a buffer no taller than it. With --key-after, once TEXT
// shows anywhere in the window, Ctrl-C and Ctrl-Break are sent to the console (the program must
// pass over them and the early key); a second later the window is read ("waiting" lines) and
// another key typed, a second one 50 ms later. DUMP tells whether the program was still waiting
// then, and how many input events it left. With --paste-after, once TEXT shows, the probe makes the
// file "waiting" beside DUMP and types nothing: the keys are for the test to send through the
// terminal. DUMP holds the exit status, the console's state before and after, and the window at the
// end: the cursor, and every row as its text (UTF-8) and its attributes in runs ("07*59 0F*2
// 07*19").
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

SMALL_RECT window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output(), &info);
  return info.srWindow;
}

std::vector<CHAR_INFO> cells(SMALL_RECT area) {
  const SHORT width = static_cast<SHORT>(area.Right - area.Left + 1);
  const SHORT height = static_cast<SHORT>(area.Bottom - area.Top + 1);
  std::vector<CHAR_INFO> grid(static_cast<std::size_t>(width * height));
  ReadConsoleOutputW(output(), grid.data(), COORD{width, height}, COORD{0, 0}, &area);
  return grid;
}

std::string utf8(std::wstring_view text) {
  std::string bytes(text.size() * 4, '\0');
  const int made =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return bytes;
}

bool windowShows(const std::wstring& text) {
  const SMALL_RECT area = window();
  const int width = area.Right - area.Left + 1;
  const std::vector<CHAR_INFO> grid = cells(area);
  for (std::size_t row = 0; row * width < grid.size(); ++row) {
    std::wstring line;
    for (int column = 0; column < width; ++column)
      line.push_back(grid[row * width + column].Char.UnicodeChar);
    if (line.find(text) != std::wstring::npos) return true;
  }
  return false;
}

void typeKey(wchar_t key) {
  INPUT_RECORD records[2]{};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    event.bKeyDown = i == 0;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = static_cast<WORD>(VkKeyScanW(key) & 0xFF);
    event.uChar.UnicodeChar = key;
  }
  DWORD written = 0;
  WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records, 2, &written);
}

std::string state() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output(), &info);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(output(), &cursor);
  char line[128];
  std::snprintf(line, sizeof line, "codepage %u attribute %02X cursor-size %lu cursor-visible %d",
                GetConsoleOutputCP(), info.wAttributes, cursor.dwSize, cursor.bVisible ? 1 : 0);
  return line;
}

void fillHistory(int rows) {
  SMALL_RECT area = window();
  const SHORT width = static_cast<SHORT>(area.Right - area.Left + 1);
  const SHORT height = static_cast<SHORT>(area.Bottom - area.Top + 1);
  SetConsoleScreenBufferSize(output(), COORD{width, static_cast<SHORT>(height + rows)});
  area = SMALL_RECT{0, static_cast<SHORT>(rows), static_cast<SHORT>(width - 1),
                    static_cast<SHORT>(rows + height - 1)};
  SetConsoleWindowInfo(output(), TRUE, &area);
  DWORD done = 0;
  for (SHORT row = 0; row < rows + height; ++row) {
    FillConsoleOutputCharacterW(output(), L' ', width, COORD{0, row}, &done);
    FillConsoleOutputAttribute(output(), 0x07, width, COORD{0, row}, &done);
    if (row == rows + height - 1) break;
    const std::wstring text = L"history " + std::to_wstring(row + 1);
    WriteConsoleOutputCharacterW(output(), text.data(), static_cast<DWORD>(text.size()),
                                 COORD{0, row}, &done);
  }
}

// `history` below 0: no history, a blank window.
void prepare(bool cursorLast, int history) {
  if (history >= 0) fillHistory(history);
  const SMALL_RECT area = window();
  const DWORD width = static_cast<DWORD>(area.Right - area.Left + 1);
  DWORD done = 0;
  for (SHORT row = area.Top; row <= area.Bottom && history < 0; ++row) {
    FillConsoleOutputCharacterW(output(), L' ', width, COORD{area.Left, row}, &done);
    FillConsoleOutputAttribute(output(), 0x07, width, COORD{area.Left, row}, &done);
  }
  if (area.Bottom - area.Top >= 24) {
    const std::wstring marker = L"row 25 before the run";
    WriteConsoleOutputCharacterW(output(), marker.data(), static_cast<DWORD>(marker.size()),
                                 COORD{area.Left, static_cast<SHORT>(area.Top + 24)}, &done);
  }
  SetConsoleCursorPosition(output(),
                           COORD{area.Left, cursorLast || history >= 0 ? area.Bottom : area.Top});
  SetConsoleOutputCP(850);
  SetConsoleTextAttribute(output(), 0x1E);
  const CONSOLE_CURSOR_INFO cursor{50, TRUE};
  SetConsoleCursorInfo(output(), &cursor);
}

// The cursor and every row of the window, each line led by `label`.
std::string windowDump(const std::string& label) {
  std::string dump;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output(), &info);
  const SMALL_RECT area = info.srWindow;
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(output(), &cursor);
  dump += label + "cursor " + std::to_string(info.dwCursorPosition.Y - area.Top + 1) + " " +
          std::to_string(info.dwCursorPosition.X - area.Left + 1) + " visible " +
          std::to_string(cursor.bVisible ? 1 : 0) + "\n";
  const int width = area.Right - area.Left + 1;
  // The buffer's row just above the window, where the window's history goes.
  if (area.Top > 0) {
    const SHORT above = static_cast<SHORT>(area.Top - 1);
    std::wstring text;
    for (const CHAR_INFO& cell : cells(SMALL_RECT{area.Left, above, area.Right, above}))
      text.push_back(cell.Char.UnicodeChar);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    dump += label + "above |" + utf8(text) + "|\n";
  }
  const std::vector<CHAR_INFO> grid = cells(area);
  for (int row = 0; row * width < static_cast<int>(grid.size()); ++row) {
    std::wstring text;
    std::string runs;
    int runLength = 0;
    WORD runAttribute = 0;
    const auto endRun = [&] {
      char piece[16];
      std::snprintf(piece, sizeof piece, "%s%02X*%d", runs.empty() ? "" : " ", runAttribute,
                    runLength);
      runs += piece;
    };
    for (int column = 0; column < width; ++column) {
      const CHAR_INFO& cell = grid[static_cast<std::size_t>(row * width + column)];
      text.push_back(cell.Char.UnicodeChar);
      if (runLength > 0 && cell.Attributes != runAttribute) {
        endRun();
        runLength = 0;
      }
      runAttribute = cell.Attributes;
      ++runLength;
    }
    endRun();
    while (!text.empty() && text.back() == L' ') text.pop_back();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", row + 1);
    dump += label + "text " + number + " |" + utf8(text) + "|\n";
    dump += label + "attr " + number + " " + runs + "\n";
  }
  return dump;
}

BOOL WINAPI ignoreBreaks(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int at = 2;
  bool cursorLast = false;
  int history = -1;
  bool paste = false;
  std::wstring keyAfter;
  if (argc > 3 && std::wstring(argv[at]) == L"--cursor-last") {
    cursorLast = true;
    ++at;
  } else if (argc > 4 && std::wstring(argv[at]) == L"--history") {
    history = std::stoi(argv[at + 1]);
    at += 2;
  }
  if (argc > at + 1 &&
      (std::wstring(argv[at]) == L"--key-after" || std::wstring(argv[at]) == L"--paste-after")) {
    paste = std::wstring(argv[at]) == L"--paste-after";
    keyAfter = argv[at + 1];
    at += 2;
  }
  if (argc < 3 || at >= argc || argc > at + 2) {
    std::fprintf(stderr,
                 "usage: console_probe DUMP [--cursor-last | --history N] [--key-after TEXT | "
                 "--paste-after TEXT] PROGRAM [TAIL]\n");
    return 2;
  }
  const std::wstring dumpName = argv[1];
  std::wstring line = argv[at];
  if (at + 1 < argc) line += argv[at + 1];

  prepare(cursorLast, history);
  const std::string before = state();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  typeKey(L'a');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "console_probe: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  SetConsoleCtrlHandler(ignoreBreaks, TRUE);
  int waitedAfterEarlyKey = -1;
  std::string waiting;
  if (paste) {
    for (int i = 0; i < 300 && !windowShows(keyAfter); ++i) Sleep(50);
    std::wstring waitingName = dumpName;
    const std::size_t slash = waitingName.find_last_of(L"\\/");
    waitingName.replace(slash == std::wstring::npos ? 0 : slash + 1, std::wstring::npos,
                        L"waiting");
    CloseHandle(
        CreateFileW(waitingName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  } else if (!keyAfter.empty()) {
    for (int i = 0; i < 300 && !windowShows(keyAfter); ++i) Sleep(50);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    Sleep(1000);
    waitedAfterEarlyKey = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT ? 1 : 0;
    waiting = windowDump("waiting-");
    // A second key in quick succession, as in typing or a paste.
    typeKey(L'b');
    Sleep(50);
    typeKey(L'c');
  }
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (!ended) TerminateProcess(process.hProcess, 1);

  std::string dump = "status " + std::string(ended ? std::to_string(status) : "none") + "\n";
  dump += "before " + before + "\n";
  dump += "after " + state() + "\n";
  DWORD events = 0;
  GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &events);
  dump += "input-left " + std::to_string(events) + "\n";
  if (waitedAfterEarlyKey >= 0)
    dump += "waited-after-early-key " + std::to_string(waitedAfterEarlyKey) + "\n";
  dump += waiting;
  dump += windowDump("");
  const HANDLE file =
      CreateFileW(dumpName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, dump.data(), static_cast<DWORD>(dump.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
