// The DWARF layer on hand-made bytes (LEB128 edges, headers, line
// programs cut short) and on the compiler's own ARM objects of each
// DWARF version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf/leb128.h"
#include "dwarf/reader.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace dwarf;
using Bytes = std::vector<unsigned char>;

namespace {

// In the signed form bit 6 of the last byte is the sign. So 0x40 alone is -64, and +64 needs a
// second byte, 0xc0 0x00, to end with that bit clear.
TEST(Leb128, EdgeValuesRoundTripAndBadInputIsRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool is_signed;
    Leb_status status;
    // Compared in the ok rows alone; the failing rows are held to their status and length.
    uint64_t value;
    // The bytes the decoder went through, in failing rows too: all eleven of the overlong one,
    // both of the truncated one.
    unsigned length;
  };
  const uint64_t top = uint64_t(1) << 63;
  // Nine bytes carry 63 bits, so the tenth has room for bit 63 alone. Unsigned, 0x01 there is the
  // most that fits and 0x02 would be 2^64. Signed, the bits above must repeat the sign, so the
  // tenth byte is 0x00 or 0x7f; 0x01 would set bit 63 of a positive number, one more than
  // INT64_MAX. Padding with needless continuation bytes is accepted as long as the value fits.
  std::vector<Case> cases = {
      {"0", {0x00}, false, Leb_status::ok, 0, 1},
      {"63", {0x3f}, false, Leb_status::ok, 63, 1},
      {"64", {0x40}, false, Leb_status::ok, 64, 1},
      {"127", {0x7f}, false, Leb_status::ok, 127, 1},
      {"128", {0x80, 0x01}, false, Leb_status::ok, 128, 2},
      {"signed 63", {0x3f}, true, Leb_status::ok, 63, 1},
      {"signed 64", {0xc0, 0x00}, true, Leb_status::ok, 64, 2},
      {"signed -64", {0x40}, true, Leb_status::ok, uint64_t(-64), 1},
      {"signed -65", {0xbf, 0x7f}, true, Leb_status::ok, uint64_t(-65), 2},
      {"signed 127", {0xff, 0x00}, true, Leb_status::ok, 127, 2},
      {"signed -128", {0x80, 0x7f}, true, Leb_status::ok, uint64_t(-128), 2},
      {"padded 0", {0x80, 0x80, 0x00}, false, Leb_status::ok, 0, 3},
      {"UINT64_MAX", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, Leb_status::ok,
       ~uint64_t(0), 10},
      {"INT64_MAX", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, true, Leb_status::ok,
       top - 1, 10},
      {"INT64_MIN", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, true, Leb_status::ok, top,
       10},
      {"2^64", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, false, Leb_status::overflow, 0,
       10},
      {"INT64_MAX + 1", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, true,
       Leb_status::overflow, top, 10},
      {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false,
       Leb_status::overflow, 0, 11},
      {"truncated", {0x80, 0x81}, false, Leb_status::truncated, 0x80, 2},
      {"empty", {}, false, Leb_status::truncated, 0, 0},
  };
  for (const Case& c : cases) {
    // An exact-size copy: a read past the end would leave the buffer.
    Bytes b = c.bytes;
    // An empty vector may give a null pointer here, so the decoder has to compare with the end
    // before it reads.
    const unsigned char* p = b.data();
    Leb128 r = decode_leb128(p, p + b.size(), c.is_signed);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
    if (c.status == Leb_status::ok) {
      EXPECT_EQ(r.value, c.value) << c.what;
      // The strict reads agree and advance; every shorter prefix is refused.
      const unsigned char* q = p;
      if (c.is_signed) {
        int64_t v;
        ASSERT_TRUE(read_sleb128(&q, p + b.size(), &v)) << c.what;
        EXPECT_EQ(uint64_t(v), c.value) << c.what;
      } else {
        uint64_t v;
        ASSERT_TRUE(read_uleb128(&q, p + b.size(), &v)) << c.what;
        EXPECT_EQ(v, c.value) << c.what;
      }
      EXPECT_EQ(q, p + b.size()) << c.what;
      // Every byte but the last has its continuation bit set, so a cut at any point, n = 0
      // included, leaves a number that has not ended.
      for (size_t n = 0; n < b.size(); ++n) {
        Bytes cut(b.begin(), b.begin() + n);
        EXPECT_EQ(decode_leb128(cut.data(), cut.data() + n, c.is_signed).status, Leb_status::truncated)
            << c.what << " cut to " << n;
      }
    } else {
      // The strict reads treat overflow and truncation alike: they return false and leave the
      // pointer where it was, so a caller can still tell where the bad number starts.
      const unsigned char* q = p;
      uint64_t v = 7;
      int64_t sv = 7;
      EXPECT_FALSE(c.is_signed ? read_sleb128(&q, p + b.size(), &sv) : read_uleb128(&q, p + b.size(), &v))
          << c.what;
      EXPECT_EQ(q, p) << c.what;
      // Reader hands back the number itself, so a failure shows only in ok(), which callers must
      // ask before using the value.
      Reader rd(p, b.size(), {});
      if (c.is_signed) rd.sleb();
      else rd.uleb();
      EXPECT_FALSE(rd.ok()) << c.what;
    }
  }
  // Writing: the shortest form, which reads back.
  const int64_t values[] = {0, 1, 63, 64, 127, 128, -1, -64, -65, -128, -129, INT64_MIN, INT64_MAX};
  // Each value is written twice, as a signed number and as its 64-bit pattern unsigned. Thus -1
  // takes one byte signed but ten unsigned, the longest form there is (64 bits at 7 to a byte),
  // which sets the size of buf. The size functions must agree with what the encoders write, since
  // space may be reckoned from them beforehand.
  for (int64_t v : values) {
    unsigned char buf[10];
    unsigned n = encode_sleb128(buf, v);
    EXPECT_EQ(n, sleb128_size(v)) << v;
    Leb128 r = decode_leb128(buf, buf + n, true);
    EXPECT_TRUE(r.ok() && r.length == n && int64_t(r.value) == v) << v;
    uint64_t u = uint64_t(v);
    n = encode_uleb128(buf, u);
    EXPECT_EQ(n, uleb128_size(u)) << v;
    r = decode_leb128(buf, buf + n, false);
    EXPECT_TRUE(r.ok() && r.length == n && r.value == u) << v;
  }
  // 624485 splits into the 7-bit groups 0x65, 0x0e and 0x26, lowest first, and the first two gain
  // the bit 0x80. -123456 gives 0x40, 0x3b and 0x78 in the same way; it can stop there because bit
  // 6 of 0x78 is set, which makes the rest of the number ones.
  std::string s;
  append_uleb128(&s, 624485);
  EXPECT_EQ(s, "\xe5\x8e\x26");
  Bytes out;
  append_sleb128(&out, -123456);
  EXPECT_EQ(out, (Bytes{0xc0, 0xbb, 0x78}));
  unsigned char big[10];
  EXPECT_EQ(encode_uleb128(big, ~uint64_t(0)), 10u);
}

// Little-endian builders for hand-made sections.
void put(Bytes* b, uint64_t v, unsigned n) {
  // Low byte first: put(b, 0x1234, 2) adds 0x34, then 0x12. Bits of v above n bytes are dropped,
  // and n must not pass 8, since a shift by 64 or more is undefined.
  for (unsigned i = 0; i < n; ++i) b->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The + 1 takes in the closing NUL, which ends a name in the line table.
void put_str(Bytes* b, const char* s) { b->insert(b->end(), s, s + strlen(s) + 1); }

// The length field counts the bytes after itself. In the version 2 row it is 2 + 4 + 1 = 7, so the
// first entry is at 4 + 7 = 11. In the 64-bit row the mark 0xffffffff and an 8-byte length come
// first, then 2 + 8 + 1 = 11 bytes, which puts the entry at 23. Version 5 moves the address size
// ahead of the abbreviation offset and adds a unit type; type and skeleton units add an 8-byte
// signature.
TEST(Units, HeadersOfEachVersion) {
  struct Case {
    const char* what;
    Bytes bytes;
    // Version 4 type units have no type byte of their own, so the caller has to say that the
    // header comes from the section of types.
    bool types;
    Header_status status;
    unsigned version, offset_size, address_size;
    uint8_t unit_type;
    uint64_t abbrev_offset, signature, die_offset;
  };
  std::vector<Case> cases = {
      {"v2", {7, 0, 0, 0, 2, 0, 0x10, 0, 0, 0, 4}, false, Header_status::ok, 2, 4, 4, DW_UT_compile, 0x10, 0, 11},
      {"v4 types", {0x13, 0, 0, 0, 4, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x20, 0, 0, 0},
       true, Header_status::ok, 4, 4, 8, DW_UT_type, 0, 0x0807060504030201, 23},
      {"v5 compile", {8, 0, 0, 0, 5, 0, DW_UT_compile, 4, 0x30, 0, 0, 0}, false, Header_status::ok, 5, 4, 4,
       DW_UT_compile, 0x30, 0, 12},
      {"v5 skeleton", {0x10, 0, 0, 0, 5, 0, DW_UT_skeleton, 4, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, false,
       Header_status::ok, 5, 4, 4, DW_UT_skeleton, 0, 9, 20},
      {"64-bit v3", {0xff, 0xff, 0xff, 0xff, 11, 0, 0, 0, 0, 0, 0, 0, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 8}, false,
       Header_status::ok, 3, 8, 8, DW_UT_compile, 5, 0, 23},
      {"v6", {7, 0, 0, 0, 6, 0, 0, 0, 0, 0, 4}, false, Header_status::bad_version, 6, 4, 0, DW_UT_compile, 0, 0, 0},
      {"v5 unit type", {8, 0, 0, 0, 5, 0, 9, 4, 0, 0, 0, 0}, false, Header_status::bad_unit_type, 5, 4, 4, 9, 0, 0,
       0},
      {"length past end", {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4}, false, Header_status::truncated, 0, 4, 0,
       DW_UT_compile, 0, 0, 0},
      {"header past length", {3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4}, false, Header_status::truncated, 2, 4, 0,
       DW_UT_compile, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Reader r(c.bytes.data(), c.bytes.size(), {});
    Unit_header h;
    EXPECT_EQ(read_unit_header(r, &h, c.types), c.status) << c.what;
    // The version is compared in failing rows too, and shows how far the read came: it is still 0
    // when the length runs past the section, but 2 when the length is plausible and merely too
    // short for the header.
    EXPECT_EQ(h.version, c.version) << c.what;
    if (c.status != Header_status::ok) continue;
    EXPECT_EQ(h.offset_size, c.offset_size) << c.what;
    EXPECT_EQ(h.address_size, c.address_size) << c.what;
    EXPECT_EQ(h.unit_type, c.unit_type) << c.what;
    EXPECT_EQ(h.abbrev_offset, c.abbrev_offset) << c.what;
    EXPECT_EQ(h.signature, c.signature) << c.what;
    EXPECT_EQ(h.die_offset, c.die_offset) << c.what;
    // The reader is left on the unit's first entry, so a walk over the entries can go on from it
    // without a seek.
    EXPECT_EQ(r.offset(), c.die_offset) << c.what;
    EXPECT_EQ(h.end, c.bytes.size()) << c.what;
  }
}

// One reader goes through all the values in turn, so a form that took too many or too few bytes
// would spoil the reads after it.
TEST(Forms, ValuesAndBigEndianAndIndirection) {
  // DW_FORM_indirect naming data2 (big-endian), implicit_const, addrx3,
  // data16, then a chain of indirect forms which is refused.
  Bytes b = {DW_FORM_data2, 0x12, 0x34, 0x01, 0x02, 0x03};
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<unsigned char>(i));
  Reader r(b.data(), b.size(), elf::Byte_order{true});
  // The version, the offset size and the address size, which some forms need to know their own
  // length.
  Form_context c{5, 4, 4};
  Form_value v;
  ASSERT_TRUE(read_form(r, DW_FORM_indirect, c, 0, &v));
  // The value carries the form that was found in the data, not DW_FORM_indirect, so later code can
  // tell how to treat it.
  EXPECT_EQ(v.form, DW_FORM_data2);
  EXPECT_EQ(v.u, 0x1234u);
  // This form takes no bytes: its value is the one passed in, which comes from the abbreviation.
  // The next read finding 0x01 first shows that nothing was used up.
  ASSERT_TRUE(read_form(r, DW_FORM_implicit_const, c, -5, &v));
  EXPECT_EQ(v.cls, Value_class::signed_constant);
  EXPECT_EQ(int64_t(v.u), -5);
  ASSERT_TRUE(read_form(r, DW_FORM_addrx3, c, 0, &v));
  EXPECT_EQ(v.cls, Value_class::addrx);
  EXPECT_EQ(v.u, 0x010203u);
  ASSERT_TRUE(read_form(r, DW_FORM_data16, c, 0, &v));
  // The 16 bytes are not copied; the value points into the section, here after 1 + 2 + 3 bytes.
  // The section's bytes must therefore outlive the value.
  EXPECT_EQ(v.data, b.data() + 6);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(read_form(r, DW_FORM_data1, c, 0, &v));  // nothing left

  Bytes chain(8, DW_FORM_indirect);
  Reader rc(chain.data(), chain.size(), {});
  EXPECT_FALSE(read_form(rc, DW_FORM_indirect, c, 0, &v));
  Bytes block = {5, 1, 2};  // a block longer than what is left
  Reader rb(block.data(), block.size(), {});
  EXPECT_FALSE(read_form(rb, DW_FORM_block1, c, 0, &v));
  // The size of an unknown form cannot be known, so nothing after it could be found again and the
  // read has to fail.
  Reader ru(block.data(), block.size(), {});
  EXPECT_FALSE(read_form(ru, 0x7777, c, 0, &v));
  // ref_addr is address-sized in version 2 and offset-sized after.
  Bytes ref = {1, 0, 0, 0, 0, 0, 0, 0};
  // Addresses of 8 bytes and offsets of 4 make the two rules give different lengths on the same
  // bytes.
  Reader r2(ref.data(), ref.size(), {});
  ASSERT_TRUE(read_form(r2, DW_FORM_ref_addr, Form_context{2, 4, 8}, 0, &v));
  EXPECT_TRUE(r2.at_end());
  Reader r3(ref.data(), ref.size(), {});
  ASSERT_TRUE(read_form(r3, DW_FORM_ref_addr, Form_context{3, 4, 8}, 0, &v));
  EXPECT_EQ(r3.offset(), 4u);
}

// Keeps what the line readers report, for comparison afterwards. Rows are stored as copies, so
// each stays as it was when it was reported.
struct Collector : Line_visitor {
  std::vector<std::string> dirs, files;
  std::vector<Line_state> rows;
  // Left null for hand-made tables, whose names stand in the table itself. For compiled objects it
  // must be set before the tables are read, since names may then be offsets into the string
  // sections.
  const Debug_sections* sections = nullptr;
  const char* path(const Line_entry& e) {
    // The 4 is the offset size and the 8 the base in the string offsets section, where a 32-bit
    // version 5 header takes 4 + 2 + 2 bytes. A name that cannot be found becomes "?", because a
    // std::string must not be made from null.
    const char* s = sections ? form_string(*sections, e.path, 4, 8) : e.path.str;
    return s ? s : "?";
  }
  bool directory(const Line_entry& e) override {
    dirs.push_back(path(e));
    return true;
  }
  bool file(const Line_entry& e) override {
    // The directory's index follows the name, so "b.h@1" checks both at once.
    files.push_back(std::string(path(e)) + "@" + std::to_string(e.directory));
    return true;
  }
  bool row(const Line_state& s) override {
    rows.push_back(s);
    return true;
  }
};

// A version 3 table with opcode_base 10: opcodes 10 to 12 are special there.
Bytes hand_made_line_table() {
  // Only what comes after the header length field goes in here, so that the size of hdr is the
  // value of that field.
  Bytes hdr;
  put(&hdr, 2, 1);     // min_insn_length
  put(&hdr, 1, 1);     // default_is_stmt
  put(&hdr, 0xfb, 1);  // line_base -5
  put(&hdr, 14, 1);    // line_range
  put(&hdr, 10, 1);    // opcode_base
  // One operand count for each standard opcode, 1 to opcode_base - 1, so nine of them. With a
  // wrong number here the directory list would be read from the wrong byte.
  for (unsigned n : {0u, 1u, 1u, 1u, 1u, 0u, 0u, 0u, 1u}) put(&hdr, n, 1);
  put_str(&hdr, "inc");
  // An empty name ends the list of directories; the lone zero after the files does the same for
  // theirs.
  put(&hdr, 0, 1);
  put_str(&hdr, "a.c");
  // The directory index, the time and the size of the file, each a one-byte number.
  put(&hdr, 0, 3);
  put_str(&hdr, "b.h");
  put(&hdr, 1, 1);
  put(&hdr, 0, 2);
  put(&hdr, 0, 1);
  // A special opcode splits into an address step and a line step: 57 - 10 = 47, which is 3 * 14 +
  // 5, so 3 operations of 2 bytes and -5 + 5 = 0 lines. The line goes 1, -1, 9 with no row in
  // between, so the wrap below zero must undo itself. The fixed advance is not multiplied by the
  // instruction length, and its two equal bytes read alike in either byte order.
  Bytes prog = {
      0, 5, DW_LNE_set_address, 0x00, 0x10, 0, 0,  // address 0x1000
      DW_LNS_copy,                                 // row: 0x1000 line 1
      10 + 5 + 14 * 3,                             // special: +3 ops (6 bytes), +0 lines
      DW_LNS_advance_line, 0x7e,                   // line -2 (wraps below 1)
      DW_LNS_advance_line, 0x0a,                   // line +10: 9
      DW_LNS_set_file, 2,
      DW_LNS_set_column, 7,
      0, 2, DW_LNE_set_discriminator, 3,
      DW_LNS_const_add_pc,                         // +(255-10)/14 = 17 ops: 34 bytes
      12,                                          // special (line_base + 2): line 6, no advance
      DW_LNS_fixed_advance_pc, 0x01, 0x01,         // +0x101
      0, 3, 0x80, 0xaa, 0xbb,                      // a user extended op, skipped
      DW_LNS_copy,
      0, 1, DW_LNE_end_sequence,
  };
  Bytes t;
  // Four bytes are held for the length, which is filled in once the rest is in place and does not
  // count itself.
  put(&t, 0, 4);
  put(&t, 3, 2);
  put(&t, hdr.size(), 4);
  t.insert(t.end(), hdr.begin(), hdr.end());
  t.insert(t.end(), prog.begin(), prog.end());
  uint32_t length = static_cast<uint32_t>(t.size() - 4);
  for (int i = 0; i < 4; ++i) t[i] = static_cast<unsigned char>(length >> (8 * i));
  return t;
}

TEST(Lines, HandMadeProgramGivesItsRows) {
  Bytes t = hand_made_line_table();
  Section line{t.data(), t.size()};
  Reader r(t.data(), t.size(), {});
  Line_header h;
  // Tables before version 5 do not say how long an address is, so the caller passes 4. The header
  // must be read first: it tells the two calls below where the names and the program lie.
  ASSERT_EQ(read_line_header(r, 4, &h), Line_status::ok);
  EXPECT_EQ(h.version, 3u);
  EXPECT_EQ(h.opcode_base, 10u);
  EXPECT_EQ(h.end, t.size());
  Collector c;
  ASSERT_TRUE(read_line_tables(h, line, {}, c));
  EXPECT_EQ(c.dirs, (std::vector<std::string>{"inc"}));
  EXPECT_EQ(c.files, (std::vector<std::string>{"a.c@0", "b.h@1"}));
  ASSERT_TRUE(run_line_program(h, line, {}, c));
  // Two copies, two special opcodes and the end of the sequence each give a row;
  // DW_LNS_const_add_pc moves the address without giving one.
  ASSERT_EQ(c.rows.size(), 5u);
  EXPECT_EQ(c.rows[0].address, 0x1000u);
  EXPECT_EQ(c.rows[0].line, 1u);
  EXPECT_EQ(c.rows[1].address, 0x1006u);
  EXPECT_EQ(c.rows[1].line, 1u);
  EXPECT_EQ(c.rows[2].address, 0x1006u + 34);
  EXPECT_EQ(c.rows[2].line, 6u);
  EXPECT_EQ(c.rows[2].file, 2u);
  EXPECT_EQ(c.rows[2].column, 7u);
  EXPECT_EQ(c.rows[2].discriminator, 3u);
  EXPECT_EQ(c.rows[3].address, 0x1006u + 34 + 0x101);
  EXPECT_EQ(c.rows[3].discriminator, 0u);  // reset by the row before
  EXPECT_TRUE(c.rows[4].end_sequence);
  EXPECT_EQ(c.rows[4].address, c.rows[3].address);

  // Every shorter table is refused or gives fewer rows, and nothing is read
  // past its end (exact-size copies).
  for (size_t n = 0; n < t.size(); ++n) {
    Bytes cut(t.begin(), t.begin() + n);
    Reader rc(cut.data(), cut.size(), {});
    Line_header hc;
    // The length field still states the full size, so a cut table falls short of it, or of the
    // field itself when n is below 4, and is refused before its program could be run.
    if (read_line_header(rc, 4, &hc) != Line_status::ok) continue;
    ADD_FAILURE() << "a table cut to " << n << " bytes has a whole header";
  }
  // A damaged length inside the program: stops without a row past it.
  Bytes bad = t;
  // The last three bytes are 0, the length and the opcode, so this is the length. The header is
  // untouched, which is why h from the whole table still fits.
  bad[bad.size() - 2] = 0x7f;  // the end_sequence op claims 127 bytes
  Section sb{bad.data(), bad.size()};
  Collector cb;
  EXPECT_FALSE(run_line_program(h, sb, {}, cb));
  // The rows before the damage have been reported by then; a false result does not take them back.
  EXPECT_EQ(cb.rows.size(), 4u);
}

// Version 5 tables: entries whose forms take no bytes are read as many
// times as the count says, but a count the table could not hold is
// refused at once instead of being run through.
TEST(Lines, Version5EntryCountsAreBoundedByTheTable) {
  // In the first case both directories have no forms and so take no bytes, yet two is a count the
  // table allows. The second count is 2^32 - 1. In the third, 0x90 0x4e is 16 + 78 * 128 = 10000
  // files of a form without bytes, in a table of seven.
  struct Case {
    const char* what;
    Bytes tables;
    bool ok;
    size_t dirs, files;
  } cases[] = {
      {"two empty directories, one named file",
       {0, 2, 1, DW_LNCT_path, DW_FORM_string, 1, 'a', '.', 'c', 0}, true, 2, 1},
      {"a directory count near 2^32 with no forms",
       {0, 0xff, 0xff, 0xff, 0xff, 0x0f, 0, 0}, false, 0, 0},
      {"a file count past the table's end",
       {0, 0, 1, DW_LNCT_path, DW_FORM_flag_present, 0x90, 0x4e}, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The header is filled in by hand, with offsets into the section: the tables start at 0 and
    // must end where the program begins, here at the end of the bytes.
    Line_header h;
    h.version = 5;
    h.address_size = 4;
    h.tables = 0;
    h.program = k.tables.size();
    Section line{k.tables.data(), k.tables.size()};
    Collector c;
    EXPECT_EQ(read_line_tables(h, line, {}, c), k.ok);
    // A refused count must be found out before its first entry is reported, so the failing cases
    // expect none at all.
    EXPECT_EQ(c.dirs.size(), k.dirs);
    EXPECT_EQ(c.files.size(), k.files);
  }
}

// One opcode at a time, a reader that shows opcodes can go on past
// damaged extended opcodes.
TEST(Lines, MachineStepsReportDamagedExtendedOpcodes) {
  Line_header h;
  h.version = 4;
  h.min_insn_length = 4;
  h.line_base = -5;
  h.line_range = 14;
  h.opcode_base = 13;
  const unsigned char lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  // Entry i is the operand count of opcode i + 1, twelve in all for an opcode_base of 13.
  h.standard_lengths = lengths;
  // The second opcode claims 10 bytes, the opcode itself and nine of address, a size no address
  // has. The last claims 10 where only nine are left.
  Bytes prog = {0, 0,                                   // extended op of length 0
                0, 10, DW_LNE_set_address, 1, 2, 3, 4, 5, 6, 7, 8, 9,  // nine address bytes
                DW_LNS_advance_pc, 3,
                0, 10, 0x99, 1, 2, 3, 4, 5, 6, 7, 8};  // runs past the end
  Reader r(prog.data(), prog.size(), {});
  Line_machine m(h);
  Line_op op;
  using Step = Line_machine::Step;
  EXPECT_EQ(m.step(r, &op), Step::bad_extended);
  // A damaged opcode is still passed by its stated length, 2 bytes here and 2 + 10 more for the
  // next, so the following step begins on a real opcode.
  EXPECT_EQ(r.offset(), 2u);
  EXPECT_EQ(m.step(r, &op), Step::bad_address);
  EXPECT_EQ(r.offset(), 14u);
  EXPECT_EQ(m.step(r, &op), Step::ok);
  EXPECT_EQ(op.op_advance, 3u);
  // Three operations of 4 bytes each. That the address is then 12 also shows that the bad address
  // before it was not taken over.
  EXPECT_EQ(op.address_advance, 12u);
  EXPECT_EQ(m.state().address, 12u);
  EXPECT_EQ(m.step(r, &op), Step::bad_extended);
  // The length is reported as the program states it, though fewer bytes remain, so a display can
  // show the claim.
  EXPECT_EQ(op.length, 10u);
  // The row runner stops at the first of them.
  Bytes line(prog.begin(), prog.end());
  // The steps above were bounded by the reader alone; the runner takes its bounds from the header,
  // so they are set only now.
  h.program = 0;
  h.end = line.size();
  Collector c;
  EXPECT_FALSE(run_line_program(h, Section{line.data(), line.size()}, {}, c));
}

// The compiler's own ARM objects: the unit, its entries through the form
// reader, and the line rows, for each DWARF version.
TEST(Objects, CompilerObjectsOfEachVersion) {
  // Without clang nothing can be compiled, so the test counts as skipped, not as failed.
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::string source =
      "int f(int x) {\n"
      "  return x + 1;\n"
      "}\n"
      "int g(int y) { return f(y) * 2; }\n";
  for (int version = 2; version <= 5; ++version) {
    SCOPED_TRACE("DWARF " + std::to_string(version));
    std::string obj = harness::compile(dir, "t" + std::to_string(version) + ".c", source, harness::Target::arm,
                                       {"-g", "-gdwarf-" + std::to_string(version), "-O0"});
    ASSERT_FALSE(obj.empty());
    harness::Mini_elf e = harness::Mini_elf::load(obj);
    ASSERT_TRUE(e.error().empty()) << e.error();
    // A section the object lacks gives an empty Section instead of a failure, since
    // .debug_line_str, .debug_str_offsets and .debug_addr belong to version 5. The three that
    // every version needs are checked below.
    auto sec = [&](const char* name) {
      const harness::Elf_section* s = e.section(name);
      return s ? Section{reinterpret_cast<const unsigned char*>(s->data.data()), s->data.size()} : Section{};
    };
    // Relocations are in place (REL): the offsets stored are the right ones
    // for an object with one section of each kind.
    Debug_sections ds;
    ds.info = sec(".debug_info");
    ds.abbrev = sec(".debug_abbrev");
    ds.line = sec(".debug_line");
    ds.str = sec(".debug_str");
    ds.line_str = sec(".debug_line_str");
    ds.str_offsets = sec(".debug_str_offsets");
    ds.addr = sec(".debug_addr");
    ASSERT_TRUE(ds.info.present() && ds.abbrev.present() && ds.line.present());

    Reader r(ds.info.data, ds.info.size, {});
    Unit_header uh;
    ASSERT_EQ(read_unit_header(r, &uh), Header_status::ok);
    EXPECT_EQ(uh.version, unsigned(version));
    EXPECT_EQ(uh.address_size, 4u);
    EXPECT_EQ(uh.end, ds.info.size);
    Abbrev_table abbrevs;
    ASSERT_TRUE(abbrevs.read(ds.abbrev, uh.abbrev_offset, {}));
    Form_context fc{uh.version, uh.offset_size, uh.address_size};
    // All ones stands for "not seen", so the later comparison with 0 also fails when the unit has
    // no DW_AT_stmt_list.
    uint64_t str_offsets_base = 0, stmt_list = ~uint64_t(0);
    std::string unit_name;
    std::vector<std::string> functions;
    int depth = 0, entries = 0;
    // The entries form a tree written out flat: an entry with children is followed by them, and a
    // code of 0 closes the list. Entries do not state their size, so every attribute has to be
    // read, wanted or not, to reach the next one.
    while (r.offset() < uh.end) {
      uint64_t code = r.uleb();
      ASSERT_TRUE(r.ok());
      if (code == 0) {
        --depth;
        continue;
      }
      const Abbrev* a = abbrevs.find(code);
      // Without its abbreviation an entry's length is unknown, so the walk cannot go on.
      ASSERT_NE(a, nullptr) << code;
      ++entries;
      const char* name = nullptr;
      // An indexed name needs the base, which may stand after the name in the same entry. Such
      // names wait here until all attributes are read; the others are looked up at once.
      std::vector<Form_value> strx_names;
      for (const Attr_spec& s : a->attrs) {
        Form_value v;
        ASSERT_TRUE(read_form(r, s.form, fc, s.implicit_const, &v)) << s.form;
        if (s.name == DW_AT_str_offsets_base) str_offsets_base = v.u;
        if (s.name == DW_AT_stmt_list) stmt_list = v.u;
        if (s.name == DW_AT_name) {
          if (v.cls == Value_class::strx) strx_names.push_back(v);
          else name = form_string(ds, v, uh.offset_size, 0);
        }
      }
      // The unit's string offsets base comes with its first entry.
      for (const Form_value& v : strx_names) name = form_string(ds, v, uh.offset_size, str_offsets_base);
      if (a->tag == DW_TAG_compile_unit && name) unit_name = name;
      if (a->tag == DW_TAG_subprogram && name) functions.push_back(name);
      if (a->children) ++depth;
    }
    // Each list of children that was opened has been closed, a sign that no attribute was read at
    // the wrong length.
    EXPECT_EQ(depth, 0);
    EXPECT_GT(entries, 3);
    // The compiler stores the name with the folder it was given, so only the end is compared.
    std::string tail = "/t" + std::to_string(version) + ".c";
    EXPECT_TRUE(unit_name.size() > tail.size() && unit_name.compare(unit_name.size() - tail.size(), tail.size(), tail) == 0)
        << unit_name;
    EXPECT_EQ(functions, (std::vector<std::string>{"f", "g"}));
    // The object has a single unit, so its line table is the first in the section.
    ASSERT_EQ(stmt_list, 0u);

    Reader lr(ds.line.data, ds.line.size, {});
    Line_header lh;
    ASSERT_EQ(read_line_header(lr, 4, &lh), Line_status::ok);
    EXPECT_EQ(lh.version, unsigned(version));
    Collector c;
    c.sections = &ds;
    ASSERT_TRUE(read_line_tables(lh, ds.line, {}, c));
    ASSERT_FALSE(c.files.empty());
    // Version 5 numbers its files from 0 and earlier versions from 1; taking the last entry avoids
    // depending on either.
    EXPECT_NE(c.files.back().find("t" + std::to_string(version) + ".c@"), std::string::npos) << c.files.back();
    ASSERT_TRUE(run_line_program(lh, ds.line, {}, c));
    ASSERT_GE(c.rows.size(), 4u);
    // One sequence over the whole of .text, with the source's lines in order
    // of address.
    const harness::Elf_section* text = e.section(".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(c.rows.front().address, 0u);
    EXPECT_TRUE(c.rows.back().end_sequence);
    // The closing row gives the first address after the code, which is the size of .text, as the
    // sequence starts at 0.
    EXPECT_EQ(c.rows.back().address, text->hdr.sh_size);
    std::vector<uint64_t> lines;
    // The closing row is left out of the loop body but still serves as the upper neighbour of the
    // last real row. Equal addresses are allowed, as several rows may describe one instruction.
    for (size_t i = 0; i + 1 < c.rows.size(); ++i) {
      EXPECT_FALSE(c.rows[i].end_sequence);
      EXPECT_LE(c.rows[i].address, c.rows[i + 1].address);
      EXPECT_GE(c.rows[i].line, 1u);
      EXPECT_LE(c.rows[i].line, 4u);
      // Runs of the same line are kept once, so rows that differ only in column do not matter.
      if (lines.empty() || lines.back() != c.rows[i].line) lines.push_back(c.rows[i].line);
    }
    EXPECT_EQ(lines.front(), 1u);
    EXPECT_EQ(lines.back(), 4u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), 2u), lines.end());
  }
}

}  // namespace
