#pragma once
// The floppy driver's settings of a drive that a run changes (its error policy; the geometry
// joins them), and the one list through which every way out gives them back: the driver keeps a
// setting until it is unloaded, so a run that ended without giving one back leaves it to every
// later program that reads the drive.
#include "platform/drive.h"
#include "platform/floppy_parameters.h"

// The floppy driver's error policy for one drive (struct floppy_max_errors): a request fails once
// more than Abort controller attempts have failed; after more than Recal failures the driver
// recalibrates the head before the next attempt, after more than Reset it resets the controller;
// Reporting is the failures from which it logs them, ReadTrack those up to which it reads whole
// tracks. The kernel's default, 3 1 2 0 2, makes each failed request 4 attempts with the head
// taken to cylinder 0 and back after every one.
struct DriveErrorPolicy {
    unsigned Abort = 0;
    unsigned ReadTrack = 0;
    unsigned Reset = 0;
    unsigned Recal = 0;
    unsigned Reporting = 0;
    bool operator==(const DriveErrorPolicy&) const = default;
};
// The policy the driver gives every drive type when it is loaded.
constexpr DriveErrorPolicy DriverDefaultPolicy = {3, 1, 2, 0, 2};

// The error policy of the floppy drive: 0, or the status with the reason in Error
// (StatusUnknownUnit for a drive that is not the floppy driver's).
uint16_t DriveReadErrorPolicy(Drive& drive, DriveErrorPolicy& policy);
// `current` changed so that a failed request fails after its first controller attempt, with no
// recalibration and no controller reset in between: the retries are left to the caller.
DriveErrorPolicy SingleAttemptPolicy(const DriveErrorPolicy& current);
// The policy to give back in place of `current`: `current` itself, unless it is a single-attempt
// policy, which only a run killed before its end leaves behind (SIGKILL cannot be caught): then
// the driver's own values where SingleAttemptPolicy changed them.
DriveErrorPolicy PolicyToGiveBack(const DriveErrorPolicy& current);

// Sets `policy` on the floppy drive until DriveGiveBackSettings puts `restore` in its place. The
// driver takes it only from a descriptor that may write, which the ioctl-only mode gives without
// write access and on a write-protected disk; the descriptor stays open for the give-back, so
// that a signal handler can make it. 0, or the status with the reason in Error
// (StatusUnknownUnit for a drive that is not the floppy driver's; EBUSY while another running
// program holds the drive's settings, or this one holds a policy already).
uint16_t DriveReplaceErrorPolicy(Drive& drive, const DriveErrorPolicy& policy,
                                 const DriveErrorPolicy& restore);

// Gives back every setting this run holds, and lets the drive go for other runs to mend. Only
// async-signal-safe calls, and nothing when nothing is held: every way out calls it, the handler
// of a signal that ends the process too.
void DriveGiveBackSettings();

// At the start of a run that reads the drive at `path`: when the floppy driver holds settings
// that only a run of this program makes and no running program holds them, a run killed before
// its end left them, and the driver's own values go back. True when they did (the run says so,
// in DriveSettingsMendedText's words); false for any other drive or when the driver cannot be
// asked.
bool DriveMendLeftSettings(const char* path);
constexpr const char* DriveSettingsMendedText =
    "a run killed before its end had left the floppy driver without its retries; the driver's "
    "own are back";

// The parameters the floppy driver reads the drive's disk by now (FDGETPRM): 0, or the status
// with the reason in Error: StatusUnknownUnit for a drive that is not the floppy driver's,
// StatusNotReady with ENODEV when the driver knows no format for the disk in the drive.
uint16_t DriveReadGeometry(Drive& drive, FloppyParameters& parameters);
// The kind of the floppy drive, as the machine's setup names it; Unknown for a drive that is not
// the floppy driver's or one the setup does not name.
FloppyDriveKind DriveKindOf(Drive& drive);
// Whether the drive's path is one of the floppy driver's nodes of one fixed format
// (/dev/fd0u1680, ...): it reads by that format alone, and a setting sent through it would change
// the format for every drive, so none is.
bool DriveIsFormatNode(const Drive& drive);

// Sets the floppy drive to read and write by `parameters` for this run, until
// DriveGiveBackSettings gives back what the driver had before: what it detected, or what a user
// had set. A second call in the run sets other parameters and still gives back the first ones.
// The drive is closed, so that its next transfer opens it anew with the new size. 0, or the
// status with the reason in Error: StatusUnknownUnit for a drive that is not the floppy driver's
// or is a format node (Error 0), or while another running program holds the drive's settings
// (EBUSY); StatusGeneralFailure when the driver refuses (EINVAL: not for this drive).
uint16_t DriveSetGeometry(Drive& drive, const FloppyParameters& parameters);

// Whether the geometry the floppy drive reads by was set by another running program (which gives
// it back at its end, under whatever reads by it then). False for any other drive, and for one
// whose settings this run holds.
bool DriveGeometryHeldElsewhere(const Drive& drive);

// At the start of a run that reads the drive at `path`: when a run killed before its end left
// the drive set to the parameters it had set for itself, and nothing changed them since (no
// running program holds them, no disk change has made the driver forget them), what the driver
// had before goes back. True when it did (the run says so, in DriveGeometryMendedText's words).
bool DriveMendLeftGeometry(const char* path);
constexpr const char* DriveGeometryMendedText =
    "a run killed before its end had left the floppy driver reading by another format; the "
    "driver's own is back";
