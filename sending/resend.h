#pragma once
// A resend of a stored fax, prepared without a window: the Send Fax dialog
// opened for a resend shows what prepareResend returns.

#include "coverchoice.h"

#include <QString>

// What the stored fax's record says.
struct ResendSource {
    QString correlation; // may be damaged: then it names no file
    QString recip;       // entry, or "<n>-Numbers@Broadcast"
    QString subject;
    int cptype = 0;
};

struct ResendPlan {
    QString correlation; // fresh: the resend is a new fax
    QString imagePath;   // the job image under the fresh correlation
    QString recipient;   // the entry to put in the list; empty for a broadcast
    QString toText;      // the To box: the record's text after its first "@"
    QString subject;
    CoverChoice cover; // the record's kind (0 when out of range) and stored note
    QString noteError; // why the note could not be read (the cover goes with an empty note)
};

// Makes a fresh correlation, copies the stored fax image under it (a failed
// copy is only logged: Send reports the missing image) and, for a fax that
// went with a cover page, reads its note file.
ResendPlan prepareResend(const ResendSource& stored);
