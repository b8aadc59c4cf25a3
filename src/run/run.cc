#include "run/run.h"

#include <new>
#include <optional>
#include <string>

#include "layout/derivations.h"
#include "layout/source_layout.h"
#include "layout/target_layout.h"
#include "screen/presentation.h"
#include "screen/screen.h"
#include "valuetext/file_name.h"
#include "valuetext/string_space.h"
#include "valuetext/value_reader.h"
#include "valuetext/value_writer.h"

namespace defmorph::run {

namespace {

using failure::Failure;
using host::TargetName;

// The writer's first room is what the reader leaves, its start rounded up.
static_assert(valuetext::ValueWriter::FirstRoomSize + 16 <= valuetext::ValueReader::SpentBlockSize);
}  // namespace

std::string_view takeSourceName(std::string_view commandTail) {
  std::size_t start = 0;
  while (start < commandTail.size() && commandTail[start] == ' ') ++start;
  const std::string_view rest = commandTail.substr(start);
  return rest.substr(0, rest.find_first_of(std::string_view("\r\0", 2)));
}

int run(std::string_view commandTail, RunHost& host) {
  Progress progress;
  screen::Screen screen(host.console);
  valuetext::ValueReader reader(host.files);
  // Outside the attempt, so that what the writer holds of the values is
  // still there when a failure is reported and the target closed. The region
  // outlives the values and the writer's room laid in it.
  std::optional<valuetext::StringRegion> region;
  valuetext::ValueWriter writer(host.files);
  layout::SourceValues values;

  const auto fail = [&](RunFailure failure) {
    // What waits to be handed over was written before this failure arose:
    // a failure of that comes first, and is the one reported.
    try {
      writer.handOverWaiting();
    } catch (const RunFailure& earlier) {
      failure = earlier;
    }
    const Progress at = failure.madeAt.value_or(progress);
    failure.step = stepNumber(at);
    reportFailure(failure, codeLocation(at.stage), host.report, [&] {
      reader.close();
      // The buffer is written out if it can be; the first failure is the one reported.
      try {
        writer.close();
      } catch (const RunFailure&) {
      }
    });
    return ExitFailure;
  };

  try {
    showStartScreen(screen);
    const std::string_view sourceName = takeSourceName(commandTail);
    if (sourceName.empty()) {
      showUsage(screen);
      return ExitSuccess;
    }

    // The target's entry is found once, before anything else: standard
    // output that is that file is known from the start, and the create and
    // the check at the close meet the same entry. A failure to find it is
    // the target's.
    progress = {Stage::CreatingTarget, 0};
    const host::TargetEntry target = valuetext::findTarget(TargetName, host.files, host.files);
    host.files.foreseeTarget(target.path);

    progress = {Stage::OpeningSource, 0};
    reader.open(sourceName);
    region.emplace(host.memory, layout::mostValueBytes(reader.sourceLength()));
    layout::readSourceDefinition(
        reader, [&] { drawStatusLine(screen); }, progress, values);
    progress = {Stage::ClosingSource, 0};
    const valuetext::SpentSource spent = reader.close();

    progress = {Stage::CreatingTarget, 0};
    writer.create(target, spent.identity, spent.room);
    writer.followProgress(progress);
    progress = {Stage::Deriving, 0};
    if (host.observeDerivations)
      layout::applyDerivations(values, host.observeDerivations);
    else
      layout::applyDerivations(values);
    layout::writeTargetDefinition(values, writer, progress);
    progress = {Stage::ClosingTarget, 0};
    writer.close();

    showConfirmation(screen);
    return ExitSuccess;
  } catch (const RunFailure& failure) {
    return fail(failure);
  } catch (const std::bad_alloc&) {
    // Strings are the only values that grow with the source.
    return fail(RunFailure(Failure::OutOfStringSpace));
  }
}

}  // namespace defmorph::run
