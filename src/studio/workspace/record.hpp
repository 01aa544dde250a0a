#pragma once
// A file's record: its entry, digest, structure summary and the runs of every
// reader that applies, then the run of the values a person supplied.
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "studio/model/file_entry.hpp"
#include "studio/model/run.hpp"
#include "studio/readers/reader.hpp"
#include "studio/structure/structure.hpp"
#include "studio/workspace/slot_catalogue.hpp"

namespace orv::studio {

struct ReaderRegistry;

struct Record {
  FileEntry file;
  std::string sha256;
  StructureSummary structure;
  std::vector<Run> runs;  // registry order, then "user" when anything was supplied
  bool operator==(const Record&) const = default;
};

using SharedRegistry = std::shared_ptr<const ReaderRegistry>;

inline constexpr std::string_view kReaderInternalError = "the reader stopped on an internal error";
inline constexpr std::string_view kReaderRunning = "the reader is running";

// The run of a reader that stopped on an internal failure: unavailable, every
// declared slot empty for that reason, no inputs. Cached like any other run.
Run failure_run(const ReaderInfo& info);
// What a slow reader without a cached run shows meanwhile; never cached.
Run running_placeholder(const ReaderInfo& info, std::string inputs);

// `path` is relative to the workspace. With run_every_reader every applicable
// reader without a cached run runs here to the end; without it a slow reader
// gives its placeholder and the file's background job is queued, unless one is
// queued or running for the digest already. Errors: those of
// open_workspace_file and file_sha256, unchanged.
core::Result<Record> assemble_record(const SharedRegistry& registry, const std::string& workspace,
                                     const std::string& path, bool run_every_reader);

// The background job of one file: assembles it with every reader, drops the
// record, and takes the digest it was queued for out of the in-progress set.
void index_file_job(const SharedRegistry& registry, const std::string& workspace, const std::string& path,
                    const std::string& sha256);

// Every file of scan_workspace_folder, without waiting for slow readers; a
// file whose assembly fails is left out. Error: the scan's.
core::Result<std::vector<Record>> assemble_folder_records(const SharedRegistry& registry,
                                                          const std::string& workspace);

}  // namespace orv::studio
