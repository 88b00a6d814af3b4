#!/usr/bin/python3
"""Writes the demo tables that `make run` opens: a small German business with
customers (memo notes), articles and invoices, in the dBASE III layout with texts
in code page 437. Standard library only; run it from any directory:

    /usr/bin/python3 examples/make_demo.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
LAST_UPDATE = (2026, 12, 1)


def field_bytes(value, ftype, length, decimals):
    if ftype == "N":
        text = "" if value is None else f"{value:.{decimals}f}"
        return text.rjust(length).encode("cp437")
    if ftype == "L":
        return b"T" if value else b"F"
    if ftype == "D":
        return (value or "").ljust(8).encode("ascii")
    return (value or "").ljust(length).encode("cp437")[:length]


def write_table(name, fields, rows, memos=None):
    """rows: tuples of field values (memo fields hold the text); a row whose first
    element is the string "*" is written as deleted."""
    has_memo = any(f[1] == "M" for f in fields)
    header_len = 32 * (len(fields) + 1) + 1
    rec_len = 1 + sum(f[2] for f in fields)
    year, month, day = LAST_UPDATE
    head = struct.pack("<B3BIHH20x", 0x83 if has_memo else 0x03, year % 100, month, day,
                       len(rows), header_len, rec_len)
    descriptors = b"".join(
        struct.pack("<11sc4xBB14x", fname.encode("ascii"), ftype.encode("ascii"), length, dec)
        for fname, ftype, length, dec in fields)
    memo_blocks = [b"\x00" * 512]
    records = []
    for row in rows:
        flag = b" "
        if row and row[0] == "*":
            flag, row = b"*", row[1:]
        record = flag
        for (fname, ftype, length, dec), value in zip(fields, row):
            if ftype == "M":
                if value:
                    block = len(memo_blocks)
                    text = value.encode("cp437") + b"\x1a\x1a"
                    text += b"\x00" * (-len(text) % 512)
                    memo_blocks.extend(text[i:i + 512] for i in range(0, len(text), 512))
                    record += str(block).rjust(10).encode("ascii")
                else:
                    record += b" " * 10
            else:
                record += field_bytes(value, ftype, length, dec)
        assert len(record) == rec_len, (name, row)
        records.append(record)
    with open(os.path.join(HERE, name + ".DBF"), "wb") as f:
        f.write(head + descriptors + b"\x0d" + b"".join(records) + b"\x1a")
    if has_memo:
        memo_blocks[0] = struct.pack("<I", len(memo_blocks)) + b"\x00" * 508
        with open(os.path.join(HERE, name + ".DBT"), "wb") as f:
            f.write(b"".join(memo_blocks))


CUSTOMERS = [
    (10001, "Bäckerei Müller GmbH", "Hauptstraße 12", "50667", "Köln", "20190314", 12500.50, True,
     "Stammkunde seit 2019.\r\nLiefert Brötchen für die Kantine.\r\nAnsprechpartnerin: Frau Jörges"),
    (10002, "Schäfer & Söhne KG", "Große Bleiche 7", "55116", "Mainz", "20200702", 8450.00, True,
     "Zahlt immer pünktlich per Überweisung."),
    (10003, "Weiß Elektrotechnik", "Am Bahnhof 3", "80335", "München", "20180110", 0.00, False,
     "Vertrag gekündigt zum 31.12.2025.\r\nOffene Posten: keine."),
    (10004, "Öko-Gärtnerei Grün", "Feldweg 21", "90402", "Nürnberg", "20210923", 3120.75, True, ""),
    (10005, "Düsseldorfer Druckhaus", "Königsallee 92", "40212", "Düsseldorf", "20171205", 27890.10,
     True, "Großkunde.\r\nRabatt 5 % auf alle Papiersorten.\r\nLieferung nur vormittags."),
    (10006, "Kühn Maschinenbau AG", "Industriestraße 44", "70173", "Stuttgart", "20220301", 154300.00,
     True, "Rahmenvertrag bis 2027. Jährliche Preisanpassung im März."),
    (10007, "Fleischerei Köhler", "Marktplatz 1", "01067", "Dresden", "20230615", 980.40, True, ""),
    ("*", 10008, "Testkunde (gelöscht)", "Musterweg 0", "00000", "Nirgendwo", "20240101", 0.00, False,
     "Doppelt angelegt, bitte ignorieren."),
    (10009, "Brauhaus Zur Mühle", "Mühlenstraße 5", "20095", "Hamburg", "20160420", 45210.00, True,
     "Bestellt saisonal: Fässer und Gläser.\r\nVorsicht: Rampe nur für Lkw bis 7,5 t."),
    (10010, "Gebr. Löwe Spedition", "Hafenstraße 88", "28195", "Bremen", "20250108", 6700.00, True,
     "Neukunde. Erste Rechnung gegen Vorkasse."),
]
CUSTOMER_FIELDS = [("KUNDNR", "N", 6, 0), ("NAME", "C", 30, 0), ("STRASSE", "C", 25, 0),
                   ("PLZ", "C", 5, 0), ("ORT", "C", 20, 0), ("SEIT", "D", 8, 0),
                   ("UMSATZ", "N", 12, 2), ("AKTIV", "L", 1, 0), ("NOTIZ", "M", 10, 0)]

ARTICLES = [
    ("A-1001", "Kopierpapier A4, 500 Blatt", "Paket", 4.95, 19, 1200),
    ("A-1002", "Büroklammern, 100 Stück", "Schachtel", 1.20, 19, 340),
    ("A-1003", "Kugelschreiber blau", "Stück", 0.89, 19, 2500),
    ("A-2001", "Aktenordner, breit", "Stück", 2.49, 19, 610),
    ("A-2002", "Hängeregister grün", "Karton", 18.90, 19, 45),
    ("A-3001", "Kaffee, gemahlen 1 kg", "Packung", 12.99, 7, 80),
    ("A-3002", "Würfelzucker 500 g", "Packung", 1.79, 7, 150),
    ("A-4001", "Schreibtischlampe LED", "Stück", 39.00, 19, 12),
    ("A-4002", "Bürostuhl »Komfort«", "Stück", 249.00, 19, 4),
    ("A-5001", "Toner schwarz, Typ Ü-12", "Stück", 64.50, 19, 27),
]
ARTICLE_FIELDS = [("ARTNR", "C", 8, 0), ("BEZEICH", "C", 30, 0), ("EINHEIT", "C", 10, 0),
                  ("PREIS", "N", 9, 2), ("MWST", "N", 2, 0), ("BESTAND", "N", 6, 0)]

INVOICES = [
    (2026001, 10001, "20260105", 1240.00, True, "Lieferung Januar, Skonto 2 %"),
    (2026002, 10005, "20260112", 8930.55, True, ""),
    (2026003, 10002, "20260120", 455.10, False, "Mahnung am 15.02. verschickt."),
    (2026004, 10006, "20260203", 21350.00, True, "Teillieferung; Rest folgt im März.\r\nAbschlag 50 %."),
    (2026005, 10009, "20260214", 3120.80, False, ""),
    ("*", 2026006, 10008, "20260215", 0.00, False, "Storniert."),
    (2026007, 10004, "20260301", 612.45, True, "Bio-Zertifikat liegt bei."),
    (2026008, 10010, "20260310", 6700.00, False, "Vorkasse erhalten am 12.03."),
]
INVOICE_FIELDS = [("RECHNR", "N", 7, 0), ("KUNDNR", "N", 6, 0), ("DATUM", "D", 8, 0),
                  ("BETRAG", "N", 10, 2), ("BEZAHLT", "L", 1, 0), ("VERMERK", "M", 10, 0)]

if __name__ == "__main__":
    write_table("KUNDEN", CUSTOMER_FIELDS, CUSTOMERS)
    write_table("ARTIKEL", ARTICLE_FIELDS, ARTICLES)
    write_table("RECHNUNG", INVOICE_FIELDS, INVOICES)
