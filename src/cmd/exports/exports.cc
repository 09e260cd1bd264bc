/*
 * Holds the state and the output shape that the exports commands share. A check step stores its
 * arguments in the one holder and the main step reads them from there, so the two pass nothing to
 * each other directly. A job is first turned into a message of plain values, and the message into
 * a record whose callbacks render it as JSON or as cells.
 */
#include "cmd/exports/exports.h"

#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"

namespace zv::cmd::exports {

// Built on the first call and kept until the program ends, so the reference stays valid and a
// later caller sees what an earlier one stored.
exportsArgsHolder& exportsArgs() {
  static exportsArgsHolder holder;
  return holder;
}

namespace {

// An absent object is null in JSON.
tarnvale::RawJSON objectOrNull(const tarnvale::RawJSON& object) {
  // Anything that is not an object becomes null too, so a key is written whatever the job holds.
  return object.isObject() ? object : tarnvale::RawJSON::null();
}

}  // namespace

Record exportJobInfoMessage::record() const {
  Record r;
  // The callback holds its own copy of the message, so the record stays usable after the message
  // is gone.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    j.text("id", m.ID).text("state", m.State);
    j.raw("source", objectOrNull(m.Source)).raw("destination", objectOrNull(m.Destination));
    j.text("started_on", m.StartedOn).text("finished_on", m.FinishedOn);
    j.raw("properties", objectOrNull(m.Properties)).boolean("overwrite", m.Overwrite);
    return j.finish();
  };
  // The eight names and the eight values pair by position; a new field needs both at the same
  // place.
  setCellForms(
      r, {"ID", "State", "Source", "Destination", "StartedOn", "FinishedOn", "Properties", "Overwrite"},
      [m = *this] {
        return std::vector<std::string>{m.ID,          m.State,          printInnerObject(m.Source),
                                        printInnerObject(m.Destination), m.StartedOn, m.FinishedOn,
                                        printInnerObject(m.Properties),  m.Overwrite ? "true" : "false"};
      },
      true);
  return r;
}

// The values follow the order of the members. Several neighbours share a type, so two swapped ones
// would still compile.
exportJobInfoMessage fromTarnValeExportJob(const tarnvale::ExportJob& job) {
  return {job.GetID(),        job.GetState(),      job.GetSource(),     job.GetDestination(),
          job.GetStartedOn(), job.GetFinishedOn(), job.GetProperties(), job.GetOverwrite()};
}

namespace {

CommandRecord exportsRecord() {
  return groupRecord(
      "exports", "Manage exports on the Platform.",
      "Manage exports on the Platform.\n\n"
      "When you export a file from a project on the Platform into a volume, you write to your cloud storage bucket on "
      "Amazon Web Services or Google Cloud Storage.\n\n"
      "If an export command is successful, the original project file will become an alias to the newly exported "
      "object on the volume. The source file will be deleted from the Platform and, if no more copies of this file "
      "exist, it will no longer count towards your total storage price on the Platform. Once you export a file from "
      "the Platform to a volume, it is no longer part of the storage on the Platform and cannot be exported again.");
}

const Registration registration(exportsRecord);

}  // namespace

}  // namespace zv::cmd::exports
