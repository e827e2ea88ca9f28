#pragma once

#include "tests/support/rename_gate.h"

#include <QProcess>

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik::testing {

/// What a program that ran to its end gave.
struct ProgramResult {
    /// The exit status; -1 when it did not exit by itself.
    int status = -1;
    std::string out;
    std::string err;
};

/// Starts `process`, which the caller has set up, and waits two minutes at most for it to
/// end: one still running then is killed, and the test fails.
inline ProgramResult runToEnd(QProcess& process)
{
    process.start();
    ProgramResult result;
    if (!process.waitForFinished(120'000)) {
        ADD_FAILURE() << process.program().toStdString() << " did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

/// The two phases of a batch: each file moved to a hidden temporary name, then each moved from
/// there to its new name.
enum class BatchPhase { staging, placing };

inline std::string nameOf(BatchPhase phase)
{
    return phase == BatchPhase::staging ? "staging" : "placing";
}

/// Holds a batch at the `count`th file it moves in `phase`, before that file moves.
inline RenameGate::Predicate atFile(int count, BatchPhase phase)
{
    return RenameGate::atThe(count, [phase](const RenameGate::Rename& rename) {
        return (phase == BatchPhase::staging ? rename.to : rename.from).ends_with(".twtmp");
    });
}

/// Starts `process`, which the caller has set up (its own child process modifier runs first),
/// with its renames under `gate`. False when the gate could not take hold: `gate.unavailable()`
/// says why where this machine cannot, and is empty where the program failed to start.
inline bool startUnderGate(QProcess& process, RenameGate& gate)
{
    auto before = process.childProcessModifier();
    process.setChildProcessModifier([before, &gate] {
        if (before)
            before();
        if (!gate.enter())
            ::_exit(125);
    });
    process.start();
    if (!process.waitForStarted())
        return false;
    return gate.supervise(static_cast<pid_t>(process.processId()));
}

/// A program started under a gate, as far as it got.
struct HeldStart {
    /// Why a program cannot be held at a rename on this machine; empty where it can.
    std::string whyNot;
    bool isStarted = false;
    /// Whether one of its renames is held: false where the program ended first.
    bool isHeld = false;
};

/// Starts `process` under `gate`, as `startUnderGate` does, and waits until the gate holds it.
inline HeldStart startHeld(QProcess& process, RenameGate& gate)
{
    HeldStart start;
    start.isStarted = startUnderGate(process, gate);
    if (auto why = gate.unavailable(); !why.empty())
        start.whyNot = "a program cannot be held at a rename here: " + why;
    else if (start.isStarted)
        start.isHeld = gate.waitUntilHeld();
    return start;
}

} // namespace sorvik::testing
