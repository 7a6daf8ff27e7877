#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The category files are the end-to-end tests' sample records (with damage of the kinds the
reader must survive); the tag files are orders the real program saved, driven in tmux as
the kill tests drive it; the key sequences are the commands of the key table.

    fuzz/make_corpus.py --binary build/korvandelis
"""

import argparse
import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from e2e_support import make_catalogue, sample_records  # noqa: E402
import kill_support as ks  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as out:
        out.write(data)


def category_seeds():
    plain = b"".join(r.pack() for r in sample_records(1, 20))
    write("category_file_fuzz", "plain20", plain)
    write("category_file_fuzz", "empty", b"")
    write("category_file_fuzz", "seventeen", plain[:17 * 113])
    write("category_file_fuzz", "trailing50", plain + plain[:50])
    damaged = bytearray(plain)
    for i in range(0, len(damaged), 113):
        damaged[i] = 255            # name length past its 40 characters
        damaged[i + 41] = 200       # code length past its 8
        damaged[i + 60] = 99        # CD number past its 15
        damaged[i + 76] = 250       # directory past its 34
    write("category_file_fuzz", "damaged_lengths", bytes(damaged))
    updates = bytearray(plain)
    for k, value in enumerate((0, -1, 4000, 4001, 32767, -32768, 1, 1)):
        struct.pack_into("<h", updates, k * 113 + 111, value)
    write("category_file_fuzz", "updates_out_of_range", bytes(updates))
    sizes = bytearray(plain)
    for k, value in enumerate((649999, 650000, -1, 2**31 - 1, -2**31)):
        struct.pack_into("<i", sizes, k * 113 + 52, value)
    write("category_file_fuzz", "extreme_sizes", bytes(sizes))
    # Two chunks and a merge, with names that repeat across and within the chunks.
    records = sample_records(2, 60)
    repeated = b"".join(r.pack() for r in records + records[:30] + records[10:40])
    write("category_file_fuzz", "two_chunks", repeated + b"\x01\x02\x03")


def save_order(binary, directory, marks_down, customer, name):
    killer = ks.Killer(binary, directory, 0)
    try:
        killer.to_list_screen()
        for _ in range(marks_down):
            killer.pane.send("Down")
        killer.pane.type("  S")
        for answer in customer + (name,):
            killer.pane.type(answer)
            killer.pane.send("Enter")
        killer.pane.wait_for("TA4 uspjesno snimljen!")
        killer.pane.send("Enter")
        killer.pane.send("Escape")
        killer.exit_status()
    finally:
        killer.close()
    return ks.read_bytes(os.path.join(directory, name + ".ta4"))


def tag_seeds(binary):
    directory = tempfile.mkdtemp(prefix="korv-corpus-")
    try:
        make_catalogue(directory, (40, 30, 20))
        order = save_order(binary, directory, 0, ("Ivo Ivanovic", "Ilica 1", "123456"), "order")
        other = save_order(binary, directory, 5, ("Ana Anic Anic", "Trg 2", "654321"), "other")
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    write("tag_load_fuzz", "saved_order", order)
    write("tag_load_fuzz", "saved_other", other)
    write("tag_load_fuzz", "short", order[:100])
    write("tag_load_fuzz", "longer", order + b"tail bytes")
    write("tag_load_fuzz", "empty", b"")
    broken = bytearray(order)
    broken[12130] ^= 1              # the telephone checksum
    write("tag_load_fuzz", "wrong_checksum", bytes(broken))


# Catalogue sizes 18 + 22, 20, 18 + 12; poruka.dat and the tag files a, b, c present; then
# two bytes of record seed per category.
KEY_HEADER = bytes([22, 20, 12, 3, 1, 2, 3, 4, 5, 6])
KEY_SCRIPTS = {
    "navigation": b"\x00P\x00P\x00Q\x00O\x00G\x00I\x00H\x00K",
    "mark_and_list": b"   \x00P W0000",
    "reset": b"  Cn Cd",
    "sort_keys": b"XZXZXXZ2Z",
    "search": b"FA\r F\r Fzz\r ",
    "save": b" SIvo Ivanovic\rIlica 1\r123456\rorder\r S A\x1b",
    "load": b"La\r  Lb\rL Lc\r Lmissing\r ",
    "help_and_delete": b"\x00; \x00S\x1b",
    "categories": b"2 3 1 \x00O",
    "break": b"\x00P\x03",
}


# Category 1 of 18 + 150 records: a sort of two chunks and a merge.
LARGE_HEADER = bytes([150]) + KEY_HEADER[1:]


def key_seeds():
    for name, script in KEY_SCRIPTS.items():
        write("key_sequence_fuzz", name, KEY_HEADER + script)
    write("key_sequence_fuzz", "sort_two_chunks", LARGE_HEADER + b"  \x00O XZXZ\x00G Z")


def csv_seeds():
    """The first byte picks katalog import's options (see csv_import_fuzz.cpp)."""
    header = b"name,code,disks,size_kb,cd,directory,update\n"
    rows = b"".join(b"Title %d,C%d,%d,%d,K%d,\\D%d,%d\n" % (i, i, 1 + i % 3, 700 * i, i % 4, i, i)
                    for i in range(1, 21))
    write("csv_import_fuzz", "plain20", b"\x00" + header + rows)
    write("csv_import_fuzz", "header_only_over_a_category", b"\x80" + header)
    write("csv_import_fuzz", "header_only_allowed", b"\xc0" + header)
    write("csv_import_fuzz", "semicolons",
          b"\x00" + header.replace(b",", b";") + b'"A; b";C;1;1;1;D;1\r\n;;;;;;\r\n')
    write("csv_import_fuzz", "tabs_given", b"\x0c" + header.replace(b",", b"\t") + b"A\tC\t1\t1\t1\tD\t1\n")
    write("csv_import_fuzz", "windows1250",
          b"\x21" + header + b"\xc8arobnjak,C,1,1,1,D,1\n\x8aah,S,1,1,1,D,2\n")
    write("csv_import_fuzz", "not_utf8", b"\x00" + header + b"\xc8arobnjak,C,1,1,1,D,1\n")
    write("csv_import_fuzz", "ignored_column",
          b"\x10" + header.rstrip() + b",cijena\n" + b"A,C,1,1,1,D,1,9.99\n,,,,,,,\n")
    write("csv_import_fuzz", "pictures_and_controls",
          b"\x00" + header + "\u263a\u2400\u2302 \x1b[2J,\u2190]52,1,1,,\x07D,1\n".encode())
    write("csv_import_fuzz", "quoted_lines",
          b"\x03" + header + b'"Two\nlines, ""quoted""",C,1,650000,1,D,1\n"x' + b"y" * 60 + b'",C,0,0,1,D,2\n')
    write("csv_import_fuzz", "bad_numbers", b"\x00" + header + b"A,C,-1,2147483648,1,D,4001\nB,C,x,,1,D,0\n")
    write("csv_import_fuzz", "bom_and_cr", b"\x00\xef\xbb\xbf" + header.replace(b"\n", b"\r\n") + b"A,C,1,1,1,D,1")


def serve_seeds():
    """katalog serve's requests: a byte for the path and method, one for the content type,
    then the query or the body; the upload is the order the real program saved."""
    json_body = 0
    octets = 1
    charset = 2
    none = 4
    seeds = {
        "rows": (0, none, b"category=1&sort=1&from=3&count=18"),
        "search": (1, none, b"category=2&q=muller&from=0"),
        "marked": (2, json_body, b'{"marks":{"1":[1,2,3],"3":[1]}}'),
        "save": (3, json_body, '{"customerName":"Đurđica Čačić",'
                 '"address":"Ilica 5","phone":"012345","fileName":"ivana.ta4",'
                 '"marks":{"1":[1,7]}}'.encode()),
        "send": (4, charset, b'{"customerName":"Ivana Horvat","address":"Ilica 5",'
                 b'"phone":"012345","fileName":"../x","marks":{"2":[4000]}}'),
        "traversal": (10, none, b""),
        "stored": (12, none, "field=customerName&text=Đurđica Čačić ж☃".encode()),
    }
    for name, (target, content_type, rest) in seeds.items():
        write("serve_fuzz", name, bytes([target, content_type]) + rest)
    with open(os.path.join(CORPUS, "tag_load_fuzz", "saved_order"), "rb") as saved:
        write("serve_fuzz", "load", bytes([5, octets]) + saved.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    category_seeds()
    tag_seeds(args.binary)
    key_seeds()
    csv_seeds()
    serve_seeds()


if __name__ == "__main__":
    main()
