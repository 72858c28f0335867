#pragma once

#include <QString>

/// The instrument's identity as parsed from its "*IDN" reply.
struct TIdentity {
    QString InstrumentMaker; ///< first field, "VTL"
    QString InstrumentModel; ///< second field, "K40"
    int InstrumentSerial = 0;
    QString FirmwareVersion; ///< fourth field up to its hyphen, "1.0.0"
    QString FpgaVersion;     ///< fourth field after its hyphen
    int FirmwareMajor = 0;   ///< integer before the first point of FirmwareVersion

    bool operator==(const TIdentity &) const = default;
};

// Process-wide identity, filled by ParseIDN (and by the demonstration read-back).
extern QString InstrumentMaker;
extern QString InstrumentModel;
extern int InstrumentSerial;
extern QString FirmwareVersion;
extern QString FpgaVersion;
extern int FirmwareMajor;

/// Set when the program runs without an instrument; never cleared while it runs.
extern bool DemoMode;

/// The process-wide identity fields as one record.
TIdentity currentIdentity();
/// Writes all six process-wide identity fields.
void setCurrentIdentity(const TIdentity &id);
/// Empties the identity and clears DemoMode, as at program start (for tests).
void resetIdentity();

/**
 * Parses an identification reply "maker,model,serial,firmware-fpga" over the
 * identity `before` and returns the result:
 * - shorter than 11 characters (after trimming trailing blanks and control
 *   characters): maker, model and versions empty, serial 0, FirmwareMajor kept;
 * - each field is the text before its separator with trailing blanks removed;
 *   a missing separator leaves that field empty and the rest whole;
 * - a serial that is not a decimal 32-bit integer ends the parse: maker and
 *   model are new, the later fields keep their values from `before`;
 * - FirmwareMajor is the integer before the first point of FirmwareVersion, or
 *   0 when the version does not begin that way (another kind of device).
 */
TIdentity parseIdnReply(const QString &reply, const TIdentity &before);
