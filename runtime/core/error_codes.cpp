/*
 * Turns runtime error codes and file faults into short German or English phrases for the user. Two
 * constant tables hold the phrases, and each lookup function walks its own table from the top
 * until a row matches. A value without a row gives an empty view, which a caller has to expect.
 * The returned views point at string literals, so they stay valid for the whole run and nobody
 * frees them.
 */
#include "runtime/core/error_codes.h"

namespace zemlak {
namespace {

struct ErrorText {
  RuntimeError code;
  std::string_view german;
  std::string_view english;
};

// Several memory codes share one phrase: 43, 44 and 4306 all read "out of memory". A phrase
// therefore cannot be turned back into its code; only the number tells them apart. Codes 900 and
// 2001 have no row and give an empty text.
constexpr ErrorText kErrorTexts[] = {
    {RuntimeError::kOpenFailed, "Datei kann nicht geöffnet oder angelegt werden",
     "a file cannot be opened or created"},
    {RuntimeError::kAlreadyOpen, "Tabelle ist schon geöffnet", "the table is already open"},
    {RuntimeError::kNoTable, "keine Tabelle geöffnet", "no table is open"},
    {RuntimeError::kNoRecord, "kein Datensatz vorhanden", "no record to show"},
    {RuntimeError::kBadArea, "unbekannter Arbeitsbereich", "no such work area"},
    {RuntimeError::kNoField, "Feld nicht vorhanden", "no such field"},
    {RuntimeError::kMemoMissing, "Memodatei (.DBT) fehlt", "the table's memo file (.DBT) is missing"},
    {RuntimeError::kOutOfMemory, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kTooLarge, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kNoBlockToLend, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kHeapDamaged, "Speicher ist beschädigt", "memory is damaged"},
    {RuntimeError::kNoKeyFunction, "Indexschlüssel unbekannt", "the index key is unknown"},
    {RuntimeError::kNoMemoHandler, "Memofeld kann nicht bearbeitet werden",
     "a memo field cannot be edited here"},
    {RuntimeError::kNotATable, "keine dBASE-III-Tabelle oder Kopf beschädigt",
     "not a dBASE III table, or its header is damaged"},
    {RuntimeError::kTruncateFailed, "Datei kann nicht gekürzt werden", "a file cannot be cut"},
    {RuntimeError::kNotInIndex, "Datensatz nicht im Index", "the record is not in the index"},
    {RuntimeError::kIndexDamaged, "Indexdatei beschädigt", "the index file is damaged"},
    {RuntimeError::kWriteFailed, "Schreiben fehlgeschlagen", "writing failed"},
    {RuntimeError::kReadFailed, "Lesen fehlgeschlagen", "reading failed"},
    {RuntimeError::kSeekFailed, "Positionieren fehlgeschlagen", "positioning in a file failed"},
    {RuntimeError::kReadOnly, "Datei ist schreibgeschützt", "the table may only be read"},
    {RuntimeError::kPackShared, "PACK, REINDEX und SORT im gemeinsamen Zugriff nicht möglich",
     "PACK, REINDEX and SORT are not possible in shared access"},
    {RuntimeError::kFileLockFailed, "Datei ist gesperrt", "the file is locked"},
    {RuntimeError::kRecordLockFailed, "Datensatz ist gesperrt", "the record is locked"},
    {RuntimeError::kNoReserve, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kNoBlockTable, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kTooFewBlocks, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kNoBlock, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kNoWriteBuffer, "Speicher reicht nicht aus", "out of memory"},
    {RuntimeError::kFreeOutsideHeap, "Speicher ist beschädigt", "memory is damaged"},
    {RuntimeError::kHeapFull, "Speicher reicht nicht aus", "out of memory"},
};

struct FaultText {
  FileFault fault;
  std::string_view german;
  std::string_view english;
};

// The order of the rows carries no meaning: kOther stands first but is no fallback, and a fault
// without a row is not mapped to it.
constexpr FaultText kFaultTexts[] = {
    {FileFault::kOther, "Dateifehler", "the file cannot be used"},
    {FileFault::kNotFound, "Datei nicht gefunden", "no such file"},
    {FileFault::kNoPermission, "keine Zugriffsberechtigung", "no permission"},
    {FileFault::kReadOnlyMedium, "Datenträger ist schreibgeschützt",
     "the file system is read-only"},
    {FileFault::kInUse, "wird von einem anderen Programm benutzt", "in use by another program"},
    {FileFault::kDiskFull, "Datenträger ist voll", "the disk is full"},
    {FileFault::kDevice, "Gerätefehler", "device error"},
    {FileFault::kMemoMissing, "Memodatei fehlt", "the memo file is missing"},
    {FileFault::kDamaged, "Tabelle ist beschädigt", "the table is damaged"},
    {FileFault::kReadOnly, "Datei ist schreibgeschützt", "the table may only be read"},
};

}  // namespace

// RtReasonLine sets this phrase between the file's name and the bracketed detail, so a new text
// must read well in the middle of a line.
std::string_view RtFileFaultText(FileFault fault, ErrorLanguage language) {
  for (const FaultText& f : kFaultTexts) {
    if (f.fault == fault) return language == ErrorLanguage::kGerman ? f.german : f.english;
  }
  return {};
}

// Rows match by number, and the enum gives two numbers a second name: kUsage equals kOpenFailed
// (2) and kCheckLoss equals kAlreadyOpen (3). Asking for kUsage in English thus returns "a file
// cannot be opened or created". A second row with a number already in the table would never be
// reached.
std::string_view RtErrorText(RuntimeError code, ErrorLanguage language) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return language == ErrorLanguage::kGerman ? e.german : e.english;
  }
  return {};
}

}  // namespace zemlak
