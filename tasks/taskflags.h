#pragma once

// Names of the per-task flags the engine and the controller keep as dynamic properties of a live
// task. They live only in memory: a task loaded from the store starts with none of them set.
namespace qv::taskflag {

// The task ended in a failure no retry can mend; the failure path stops here.
inline constexpr char kHardFail[] = "qv_hardfail";
// The task stopped because its volume is full.
inline constexpr char kDiskFull[] = "qv_diskfull";
// A resume keeps the partial data it has; a probe that finds the source changed pauses it.
inline constexpr char kResumingPartial[] = "qv_resuming_partial";
// The next start probes again before resuming.
inline constexpr char kReprobeOnResume[] = "qv_reprobe_on_resume";
// The next start plans one open-ended transfer: the server broke its ranges.
inline constexpr char kForceNoRanges[] = "qv_force_no_ranges";
// The video-site task's stream URLs come from a resolution that has just run.
inline constexpr char kResolved[] = "qv_resolved";
// How many times the task's stream URLs were extracted again after they expired.
inline constexpr char kReextractCount[] = "qv_reextract_count";
// A lower quality was chosen after a failed merge; the next start fetches it.
inline constexpr char kFallbackPending[] = "qv_fallback_pending";
// The format ids that failed for this task, and how many quality fallbacks it had.
inline constexpr char kFailedFormats[] = "failed_formats";
inline constexpr char kAutoRetryCount[] = "auto_retry_count";
// The media duration in seconds the resolution reported, for the merge progress.
inline constexpr char kDuration[] = "duration";
// The video codec the link named ("|codec=…"); the side file keeps it across restarts.
inline constexpr char kVideoCodec[] = "videoCodec";

} // namespace qv::taskflag
