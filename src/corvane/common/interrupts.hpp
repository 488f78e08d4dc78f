// What an interrupt (SIGINT, SIGTERM, SIGHUP) does to a run that is writing
// files: the hidden temporary files the run has made are removed, and so are
// the folders it made for them while they are empty, and the process ends
// with status 128 + the signal number. Files that go in place together are
// renamed under a hold, so an interrupt never leaves one new file beside the
// old version of the other.
// A run with more to undo than its own files (an open database transaction)
// stops by itself instead: see StopOnSignal. A run whose outputs are all it
// changes finishes once they start going in place: see FinishOncePlacing.
#pragma once

#include <csignal>
#include <string>

namespace corvane::interrupts {

// Installs the handler for the three signals, once per process; later calls
// cost nothing. A signal the process was started with ignored (as under
// nohup) stays ignored. Every registration and hold below arms it, so only
// a run that writes changes how it ends on a signal.
void arm();

// A path that an interrupt removes, from construction until release() or
// destruction. Register a path before creating its file, so that there is
// no moment at which the file exists unregistered. The registration never
// removes the file by itself: the owner removes it or puts it in place, then
// lets go. The object stays where it is made (the handler reads its text).
// A folder is removed after every file, and only when it is empty; one made
// inside another goes first.
enum class PathKind { File, Folder };
class TemporaryPath {
 public:
  explicit TemporaryPath(std::string path, PathKind kind = PathKind::File);
  ~TemporaryPath();
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;

  const std::string& path() const { return path_; }
  // The file took its place or was removed: an interrupt leaves it alone.
  void release();

 private:
  std::string path_;
  int slot_ = -1;  // none: the table was full, and the path is not tracked
};

// Holds the three signals off for its lifetime. One that arrives meanwhile
// ends the process as soon as the last hold ends, after the temporaries
// still registered are removed, unless the run has passed its point of no
// return by then (see FinishOncePlacing, StopOnSignal).
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t previous_;
};

// A rename that puts a finished file in its place, under a hold. In a run
// that finishes once placing (FinishOncePlacing) the first one is the run's
// point of no return.
class Placing {
 public:
  Placing();

 private:
  Hold hold_;
};

// For a run whose only changes are the outputs it puts in place (a graph and
// its symbol index). While one lives, a signal ends the process as usual
// (temporaries and made folders removed, status 128 + the signal number, the
// previous outputs as they were) until the first output goes in place
// (Placing); from then on signals are let pass for the rest of the process,
// and the run finishes as a complete run, with its report and status 0. Its
// status thus tells whether the previous outputs or the new ones stand.
// One at a time, and never beside a StopOnSignal.
class FinishOncePlacing {
 public:
  FinishOncePlacing();
  ~FinishOncePlacing();
  FinishOncePlacing(const FinishOncePlacing&) = delete;
  FinishOncePlacing& operator=(const FinishOncePlacing&) = delete;
};

// Thrown by a run that stops because it was asked to (see StopOnSignal).
// Deliberately no std::exception: no "carry on without it" handler may take
// a stop for an ordinary failure.
struct Stopped {
  int signal;
};

// While one lives, the three signals no longer end the process: the first
// one is noted, and the run, which looks at stop_requested() as it goes,
// unwinds by throwing Stopped. On its way out it rolls back what it began and
// removes its own files, and its caller ends with 128 + the signal number.
// Signals that come while it stops are let pass: the first one decides the
// status, and nothing cuts the clean-up short. Once the run passes its
// commit point, signals are let pass for the rest of the process, and it
// finishes as a complete run. One at a time, on the thread that runs the
// command.
class StopOnSignal {
 public:
  StopOnSignal();
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // The point of no return: throws Stopped when a stop was asked for by
  // now; from here on, signals are let pass until the object is gone.
  void commit_point();
};

// The signal that asked the run to stop, or 0 (also once the run passed its
// commit point, and outside a StopOnSignal). Cheap, on any thread.
int stop_requested();
// Throws Stopped when a stop was asked for.
void throw_if_stop_requested();

}  // namespace corvane::interrupts
