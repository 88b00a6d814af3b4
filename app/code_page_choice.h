#pragma once
// Which code page the open table's texts are written in, for the viewer and the
// command line alike: the name given on the command line, else a .cpg file beside
// the table, else the language-driver byte (set on open), else code page 437. Also
// the lines the structure listing shows about it.
#include <string>
#include <string_view>

namespace zemlak {

// Sets the code page of the table in the current work area: `option` (the name given
// with --codepage; empty when none), else the .cpg file with the table's name (any
// letter case). Returns "" when done, else the problem in one line (MsgText) (an
// unknown name); the table's code page is left alone then.
std::string AppChooseCodePage(std::string_view option);

// "1252 (language driver 0x03)", "850 (--codepage)", "437 (KUNDEN.CPG)", "437
// (default; unknown language driver 0x7A)": the current table's code page and where
// it came from.
std::string AppCodePageLine();

// For a table that names no code page (language driver 0, no .cpg file, none given):
// the code page its texts most likely are in and the option that opens it so, from
// the character fields of its first records (at most 64 KiB of them); the record
// pointer goes back to the top. "" for any other table and for texts of ASCII alone.
std::string AppCodePageHint();

}  // namespace zemlak
