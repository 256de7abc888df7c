#pragma once
// The address book written out for other programs: a CSV file (RFC 4180, a
// header row, UTF-8 with its byte-order mark so spreadsheets take the accents)
// and a vCard 4.0 file (UTF-8, CR LF, lines folded at 75 bytes). The import
// (contactimport.h) reads both back. The broadcast list of selected contacts is
// the Send Fax dialog's own format (sending/recipients.h broadcastListLine).

#include "addressbook.h"

#include <QByteArray>
#include <QList>

// The CSV file's bytes: "First Name,Last Name,Company,Fax" and a row per
// contact; a field holding the separator, a quote or a blank at either end is
// quoted, its quotes doubled.
QByteArray contactsCsv(const QList<AddressEntry>& contacts);

// The vCard 4.0 file's bytes: a card per contact with FN (the name, else the
// company, else the number), N, ORG when there is a company, and
// TEL;TYPE=fax with the number as text.
QByteArray contactsVCard(const QList<AddressEntry>& contacts);
