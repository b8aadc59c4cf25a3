// A named pipe for a source whose writer is there before the program
// starts, so that a run reads it to its end rather than meeting a pipe
// without a writer. A reader of the test's own, which reads nothing, lets
// the writer's open return; it goes once the run reads, or when told.
//
//   WaitingPipe pipe(directory.pathOf("SOURCE.DEF"));
//   pipe.write(head);
//   const RunningProgram program = startProgram(directory.path(), {"source.def"});
//   pipe.awaitReader(30);  // the run has taken bytes: it met the writer
//   pipe.write(rest);
//   pipe.closeWriter();
#pragma once

#include <string>
#include <string_view>

namespace defmorph::testsupport {

class WaitingPipe {
 public:
  explicit WaitingPipe(const std::string& path);
  ~WaitingPipe();
  WaitingPipe(const WaitingPipe&) = delete;
  WaitingPipe& operator=(const WaitingPipe&) = delete;

  // Whether all of `bytes` went in; more than the pipe holds waits for a reader.
  bool write(std::string_view bytes);
  // Waits, for at most `seconds`, until fewer bytes wait in the pipe than
  // now, then lets the test's own reader go.
  void awaitReader(int seconds);
  void releaseReader();
  void closeWriter();

 private:
  int reader_ = -1;
  int writer_ = -1;
};

}  // namespace defmorph::testsupport
