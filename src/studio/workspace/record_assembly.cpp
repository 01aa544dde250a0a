/*
 * Builds the record of a workspace file by running the readers that apply to it, with finished
 * runs cached under the file's digest. assemble_record opens and hashes the file, builds its
 * structure, then takes each run from the cache, a reader or a placeholder. When a slow reader got
 * a placeholder, one background job assembles the file again with every reader, which fills the
 * cache for later calls. The cache and the in-progress set are shared between threads and are
 * touched here only under registry_lock.
 */
#include <exception>
#include <utility>

#include "studio/readers/registry.hpp"
#include "studio/structure/builder.hpp"
#include "studio/workspace/digests.hpp"
#include "studio/workspace/record.hpp"
#include "studio/workspace/supplied_store.hpp"
#include "studio/workspace/time_sources.hpp"
#include "studio/workspace/user_run.hpp"
#include "studio/workspace/worker_pool.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

namespace {

// Gives one value per declared slot, in the order of info.slots, so a run without results still
// has the reader's full set of slots.
Run all_slots_empty(const ReaderInfo& info, RunStatus status, std::string_view message, std::string_view reason) {
  Run run;
  run.reader = info.id;
  run.version = info.version;
  run.status = status;
  run.message = std::string(message);
  run.values.reserve(info.slots.size());
  for (const SlotSpec& slot_def : info.slots) run.values.push_back(empty_slot_value(slot_def.id, info.id, reason));
  return run;
}

std::optional<Run> cached_run(const ReaderRegistry& registry, const RunCacheKey& key) {
  std::lock_guard guard(registry.registry_lock);
  auto found = registry.run_cache.find(key);
  if (found == registry.run_cache.end()) return std::nullopt;
  // Cloned while the lock is held, because another thread may replace the cached entry as soon as
  // it is released.
  return clone_run(found->second);
}

void cache_run(const ReaderRegistry& registry, RunCacheKey key, const Run& run) {
  // Cloned before locking, which keeps the copy out of the time other threads wait.
  Run copy = clone_run(run);
  std::lock_guard guard(registry.registry_lock);
  registry.run_cache.insert_or_assign(std::move(key), std::move(copy));
}

// Whatever escapes the reader, or run_reader itself, becomes the failure run.
Run guarded_run(const Reader& reader, const ReaderInfo& info, const ReaderContext& context) {
  try {
    return run_reader(reader, context);
  } catch (...) {
    return failure_run(info);
  }
}

void leave_in_progress(const ReaderRegistry& registry, const std::string& sha256) {
  std::lock_guard guard(registry.registry_lock);
  registry.in_progress.erase(sha256);
}

// Queues the file's background job unless one is queued or running for the
// digest. A job that cannot be queued gives its digest back, so a later
// assembly tries again instead of showing "running" for ever.
void start_background_job(const SharedRegistry& registry, const std::string& workspace, const std::string& path,
                          const std::string& sha256) {
  {
    std::lock_guard guard(registry->registry_lock);
    // A failed insert means another job already has this digest. Testing and inserting under one
    // lock lets only one of two simultaneous callers go on to submit.
    if (!registry->in_progress.insert(sha256).second) return;
  }
  bool queued = false;
  try {
    // Everything is captured by value, since the job can outlive the caller's references; the
    // shared pointer keeps the registry alive until it ends.
    queued = background_pool().submit([registry, workspace, path, sha256] {
      index_file_job(registry, workspace, path, sha256);
    });
  } catch (...) {
    queued = false;
  }
  if (!queued) leave_in_progress(*registry, sha256);
}

}  // namespace

Run failure_run(const ReaderInfo& info) {
  return all_slots_empty(info, RunStatus::Unavailable, kReaderInternalError, kReaderInternalError);
}

Run running_placeholder(const ReaderInfo& info, std::string inputs) {
  Run run = all_slots_empty(info, RunStatus::Running, "running", kReaderRunning);
  run.inputs = std::move(inputs);
  return run;
}

core::Result<Record> assemble_record(const SharedRegistry& registry, const std::string& workspace,
                                     const std::string& path, bool run_every_reader) {
  auto opened = open_workspace_file(workspace, path);
  if (!opened) return core::err(opened.error());
  WorkspaceFile file = std::move(*opened);
  auto digest = file_sha256(*registry, file.full_path, file.entry);
  if (!digest) return core::err(digest.error());

  ReaderContext context;
  context.structure = build_structure(registry->structure_cache_ref(), file.full_path, file.entry, *digest);
  // Supplied values are matched by digest and not by path, so they stay with a renamed file and no
  // longer apply once its content changes.
  for (Supplied& entry : load_supplied(workspace))
    if (entry.sha256 == *digest) context.supplied.push_back(std::move(entry));
  // Moved only here, as the digest and the structure above still needed the path.
  context.path = std::move(file.full_path);
  context.file = file.entry;
  context.sha256 = *digest;
  context.workspace = workspace;
  context.tools = registry->tools;

  std::vector<Run> runs;
  bool needs_background = false;
  // Readers run in registry order, and each finished run is added to context.runs, so a later
  // reader can see the runs before it.
  for (const auto& reader : registry->readers) {
    const ReaderInfo& info = reader->info();
    // The built-in readers do not fail in applies or inputs; one that does
    // gets the failure run, left uncached since its key is unknown.
    std::optional<Run> failed;
    std::string fingerprint;
    try {
      if (!reader->applies(context)) continue;
      fingerprint = reader->inputs(context);
    } catch (...) {
      failed = failure_run(info);
    }

    Run run;
    if (failed) {
      run = std::move(*failed);
    } else {
      // Two files with the same bytes can share a run, while a changed fingerprint misses the
      // cache and makes the reader run again.
      RunCacheKey key{context.sha256, info.id, fingerprint};
      if (auto hit = cached_run(*registry, key)) {
        run = std::move(*hit);
      } else if (run_every_reader || !info.slow) {
        run = guarded_run(*reader, info, context);
        cache_run(*registry, std::move(key), run);
      } else {
        run = running_placeholder(info, std::move(fingerprint));
        needs_background = true;
      }
    }
    // A clone, because the run itself moves into the record's list next.
    context.runs.insert_or_assign(info.id, clone_run(run));
    runs.push_back(std::move(run));
  }

  if (!context.supplied.empty()) {
    const auto catalogue = slot_catalogue(*registry);
    runs.push_back(user_run(context.supplied, catalogue));
  }

  // Queued once after the loop, however many slow readers are waiting, and before the digest is
  // moved out of the context.
  if (needs_background) start_background_job(registry, workspace, path, context.sha256);

  // Comes after the runs were cached, so the added sources go into this record's runs and not into
  // the copies stored earlier.
  if (context.structure->time_map) add_time_map_sources(runs, *context.structure->time_map);

  Record record;
  record.file = std::move(context.file);
  record.sha256 = std::move(context.sha256);
  record.structure = summarize_structure(*context.structure);
  record.runs = std::move(runs);
  return record;
}

void index_file_job(const SharedRegistry& registry, const std::string& workspace, const std::string& path,
                    const std::string& sha256) {
  // The destructor releases the digest on every way out, an error result or an exception included.
  // Otherwise start_background_job would refuse that digest from then on. It uses the digest the
  // job was queued with, even if the file has changed since.
  struct LeaveOnExit {
    const ReaderRegistry& registry;
    const std::string& sha256;
    ~LeaveOnExit() { leave_in_progress(registry, sha256); }
  } leave{*registry, sha256};
  (void)assemble_record(registry, workspace, path, true);
}

core::Result<std::vector<Record>> assemble_folder_records(const SharedRegistry& registry,
                                                          const std::string& workspace) {
  auto files = scan_workspace_folder(workspace);
  if (!files) return core::err(files.error());
  std::vector<Record> records;
  records.reserve(files->size());
  for (const FileEntry& entry : *files) {
    // Passing false makes slow readers give placeholders and queue their jobs, so the loop does
    // not wait for them. The records keep the order of the scan.
    auto record = assemble_record(registry, workspace, entry.path, false);
    if (record) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace orv::studio
