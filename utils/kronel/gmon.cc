// Profile data files: the tagged format ("gmon" cookie) and the older
// headerless one, read and merged into the histogram, the call graph and
// the basic-block slots; and the summary file "gmon.sum".
//
// Every word is in the byte order of the image's data; addresses are as
// wide as the image's addresses.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "kronel.h"
#include "support/alloc.h"

namespace kronel {

namespace {

// Marks the extended old header, in the word after the sample size. read_old tests for it and
// write_summary writes it, so both must use the same value.
constexpr uint32_t bsd_header_version = 333945;

// Reads words of one profile file in the image's byte order.
struct Word_reader {
  // The readers return false on a short read and leave *v untouched, so callers can chain them
  // with || and choose their own message. A failed read may still have consumed part of the
  // stream.
  Kronel& k;
  FILE* stream;

  bool bytes(void* buf, size_t n) { return fread(buf, 1, n, stream) == n; }
  bool u16(uint32_t* v) {
    unsigned char b[2];
    if (!bytes(b, 2)) return false;
    *v = static_cast<uint32_t>(ozmo_get_16(k.image, b));
    return true;
  }
  bool u32(uint32_t* v) {
    unsigned char b[4];
    if (!bytes(b, 4)) return false;
    *v = static_cast<uint32_t>(ozmo_get_32(k.image, b));
    return true;
  }
  bool u64(uint64_t* v) {
    unsigned char b[8];
    if (!bytes(b, 8)) return false;
    *v = ozmo_get_64(k.image, b);
    return true;
  }
  bool addr(address* v) {
    if (k.address_bytes == 8) return u64(v);
    uint32_t w;
    if (!u32(&w)) return false;
    *v = w;
    // Some targets hold 32-bit addresses sign-extended in the wider type. There 0x80001000 must
    // become 0xffffffff80001000, or it would match no symbol or range taken from the image.
    if (ozmo_get_sign_extend_vma(k.image) == 1 && (w & 0x80000000u)) *v |= ~address(0xffffffffu);
    return true;
  }
};

// The counterpart of Word_reader, with the same widths and byte order, so that a summary can be
// read back as a profile. A short write goes straight to fail_errno with the file's name, which is
// why these methods return nothing.
struct Word_writer {
  Kronel& k;
  FILE* stream;
  const char* name;

  void bytes(const void* buf, size_t n) {
    if (fwrite(buf, 1, n, stream) != n) fail_errno(name);
  }
  void u16(uint32_t v) {
    unsigned char b[2];
    ozmo_put_16(k.image, v, b);
    bytes(b, 2);
  }
  void u32(uint32_t v) {
    unsigned char b[4];
    ozmo_put_32(k.image, v, b);
    bytes(b, 4);
  }
  void u64(uint64_t v) {
    unsigned char b[8];
    ozmo_put_64(k.image, v, b);
    bytes(b, 8);
  }
  void addr(address v) {
    if (k.address_bytes == 8)
      u64(v);
    else
      u32(static_cast<uint32_t>(v));
  }
  void tag(unsigned char t) { bytes(&t, 1); }
};

// The bins a stream can still give, for a regular file; a larger count in
// a record is cut short by the end of the file, found here before the bins
// are allocated.
uint64_t bins_left(FILE* f) {
  // A bin takes two bytes, so 45 bytes left in the file give 22 bins. When the position or size
  // cannot be had, as with a pipe, the answer is UINT64_MAX: the check then lets any count through
  // and a short file is noticed while the bins are read.
  long here = ftell(f);
  struct stat st;
  if (here < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
  return st.st_size > here ? static_cast<uint64_t>(st.st_size - here) / 2 : 0;
}

// The number of two-byte units of address space per bin. A range of 0x1000 to 0x1400 with 256 bins
// gives 512 / 256 = 2.0.
double scale_of(address low, address high, uint32_t num_bins) {
  return static_cast<double>(static_cast<address>((high - low) / 2)) / num_bins;
}

// Appends a histogram whose bins start at zero, so that readers can add to them with +=. The
// pointer returned is into k.histograms itself and should not be kept across a later append. For
// zero bins one element is still allocated, so bins is not left to a zero-size request.
Histogram_record* new_histogram(Kronel& k, address low, address high, uint32_t num_bins) {
  Histogram_record h;
  h.low = low;
  h.high = high;
  h.num_bins = num_bins;
  h.bins = static_cast<uint32_t*>(xcalloc(num_bins ? num_bins : 1, sizeof(uint32_t)));
  k.histograms.push_back(h);
  return &k.histograms.back();
}

// Reads one tagged histogram record and merges it. The first one seen sets the dimension, rate and
// scale for the whole run, and later ones must agree on dimension and scale. A record with a known
// range adds to that histogram; one with a new range must not overlap the others.
void hist_read_rec(Kronel& k, Word_reader& in, const char* filename) {
  address low, high;
  uint32_t num_bins, rate;
  char dimension[15];
  char abbrev;
  if (!in.addr(&low) || !in.addr(&high) || !in.u32(&num_bins) || !in.u32(&rate) ||
      !in.bytes(dimension, 15) || !in.bytes(&abbrev, 1))
    fail(k, _("%s: %s: unexpected end of file\n"), k.program, filename);
  double scale = scale_of(low, high, num_bins);
  if (!k.histograms.empty()) {
    char text[16];
    memcpy(text, dimension, 15);
    // The field in the file is 15 bytes and need not end in a zero, so it is copied to a 16-byte
    // buffer and closed before it is compared or printed.
    text[15] = 0;
    if (strncmp(text, k.dimension, 15) != 0)
      fail(k, _("%s: dimension unit changed between histogram records\n%s: from '%s'\n%s: to '%s'\n"), k.program,
           k.program, k.dimension, k.program, text);
    if (abbrev != k.dimension_abbrev)
      fail(k, _("%s: dimension abbreviation changed between histogram records\n%s: from '%c'\n%s: to '%c'\n"),
           k.program, k.program, k.dimension_abbrev, k.program, abbrev);
    // Scales are quotients held as doubles, so they are compared with a small tolerance instead of
    // for equality.
    if (std::fabs(scale - k.histogram_scale) > 0.000001)
      fail(k, _("%s: different scales in histogram records"), k.program);
  } else {
    memcpy(k.dimension, dimension, 15);
    k.dimension[15] = 0;
    k.dimension_abbrev = abbrev;
    k.profiling_rate = rate;
    k.histogram_scale = scale;
  }
  Histogram_record* record = nullptr;
  for (Histogram_record& h : k.histograms)
    if (h.low == low && h.high == high) record = &h;
  // Done before new_histogram, so that a corrupt count ends in an error message and not in a huge
  // allocation.
  uint64_t left = bins_left(in.stream);
  if (num_bins > left)
    fail(k, _("%s: %s: unexpected EOF after reading %u of %u samples\n"), k.program, filename,
         static_cast<unsigned>(left), num_bins);
  if (!record) {
    address clip_low = low, clip_high = high;
    hist_clip_range(k, &clip_low, &clip_high);
    // hist_clip_range narrows the copies to what the known histograms cover. Equal ends mean
    // nothing is shared; anything left over is an overlap, since an identical range was already
    // handled by the search above.
    if (clip_low != clip_high) fail(k, _("%s: overlapping histogram records\n"), k.program);
    record = new_histogram(k, low, high, num_bins);
  }
  if (k.trace_mask & trace_samples)
    printf("[hist_read_rec] n_lowpc 0x%lx n_highpc 0x%lx ncnt %u\n", static_cast<unsigned long>(record->low),
           static_cast<unsigned long>(record->high), record->num_bins);
  if (num_bins == 0) return;
  // A record with the same range as an earlier one has that record's bin count.
  for (uint32_t i = 0; i < record->num_bins; ++i) {
    uint32_t v;
    if (!in.u16(&v))
      fail(k, _("%s: %s: unexpected EOF after reading %u of %u samples\n"), k.program, filename, i,
           record->num_bins);
    record->bins[i] += v;
    if (k.trace_mask & trace_samples)
      printf("[hist_read_rec] 0x%lx: %u\n",
             static_cast<unsigned long>(record->low + i * (record->high - record->low) / record->num_bins),
             record->bins[i]);
  }
}

// An arc record is two addresses and a count. The count is 32 bits even where addresses have 64,
// unlike the arcs of the old format, which read_old takes with a 64-bit count there.
void cg_read_rec(Kronel& k, Word_reader& in, const char* filename) {
  address from, self;
  uint32_t count;
  if (!in.addr(&from) || !in.addr(&self) || !in.u32(&count))
    fail(k, _("%s: %s: unexpected end of file\n"), k.program, filename);
  if (k.trace_mask & trace_samples)
    printf("[cg_read_rec] frompc 0x%lx selfpc 0x%lx count %lu\n", static_cast<unsigned long>(from),
           static_cast<unsigned long>(self), static_cast<unsigned long>(count));
  cg_tally(k, from, self, count);
}

// Reads a host-order 32-bit number of a version-0 block record.
bool host_u32(Word_reader& in, uint32_t* v) { return in.bytes(v, 4); }

// Steps over a zero-terminated string, the zero included, without storing it; false means the file
// ended first.
bool skip_string(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF)
    if (c == 0) return true;
  return false;
}

// Reads one block-count record, whose layout depends on the version that read_tagged stored in k
// just before. Version 0 entries hold count, address, two strings and a line number, with the
// numbers in host order. Version 1 entries hold an address and a count, both as wide as an
// address.
void bb_read_rec(Kronel& k, Word_reader& in, const char* filename) {
  uint32_t blocks;
  if (!in.u32(&blocks)) fail(k, _("%s: %s: unexpected end of file\n"), k.program, filename);
  // In version 0 one more string stands between the number of blocks and the first entry, and it
  // has to be consumed to stay in step.
  if (k.last_tagged_version == 0) skip_string(in.stream);
  for (uint32_t b = 0; b < blocks; ++b) {
    address addr;
    uint64_t count;
    if (k.last_tagged_version == 0) {
      uint32_t c, a, line;
      if (!host_u32(in, &c) || !host_u32(in, &a) || !skip_string(in.stream) || !skip_string(in.stream) ||
          !host_u32(in, &line)) {
        // A plain end of file need not set errno, so a zero is replaced by EIO to keep fail_errno
        // from reporting success.
        if (!errno) errno = EIO;
        fail_errno(filename);
      }
      count = c;
      addr = a;
    } else {
      address c;
      if (!in.addr(&addr) || !in.addr(&c)) {
        if (!errno) errno = EIO;
        fail_errno(filename);
      }
      count = c;
    }
    // Without line granularity the counts are not used, but the loop still reads each entry so
    // that the stream ends up at the next tag. The warning is printed once per run, guarded by the
    // flag in k.
    if (!k.line_granularity) {
      if (!k.block_warning_printed) {
        fprintf(stderr, _("%s: warning: ignoring basic-block exec counts (use -l or --line)\n"), k.program);
        k.block_warning_printed = true;
      }
      continue;
    }
    Profile_symbol* sym = sym_lookup(k, k.symtab, addr);
    if (!sym) continue;
    if (k.trace_mask & trace_blocks)
      printf("[bb_read_rec] 0x%lx->0x%lx (%s:%d) cnt=%lu\n", static_cast<unsigned long>(addr),
             static_cast<unsigned long>(sym->addr), sym->name, sym->line, static_cast<unsigned long>(count));
    // The slots fill from the front: a count goes to the slot that already has this address or
    // else to the first with address 0. write_summary depends on this when it stops at the first
    // empty slot. Once the slots are all taken by other addresses, a further block's count is not
    // kept.
    for (int i = 0; i < block_slots; ++i) {
      if (sym->block_addr[i] == 0 || sym->block_addr[i] == addr) {
        sym->block_addr[i] = addr;
        sym->block_count[i] += static_cast<uint32_t>(count);
        break;
      }
    }
  }
}

void read_tagged(Kronel& k, Word_reader& in, const char* filename, const unsigned char* header) {
  // The version is the word right after the four cookie bytes. It has to be in k before any record
  // is read, because bb_read_rec picks its layout by it.
  int version = static_cast<int>(ozmo_get_32(k.image, header + 4));
  k.last_tagged_version = version;
  if (version > 1 || version < 0)
    fail(k, _("%s: file `%s' has unsupported version %d\n"), k.program, filename, version);
  int counts[3] = {0, 0, 0};
  int tag;
  // Records follow one another in any order, each led by a one-byte tag, and the end of the file
  // is a proper end only where a tag would stand. input_kinds gathers the kinds seen over all
  // files, and write_summary later writes just those.
  while ((tag = getc(in.stream)) != EOF) {
    switch (tag) {
      case 0:
        k.input_kinds |= input_histogram;
        hist_read_rec(k, in, filename);
        break;
      case 1:
        k.input_kinds |= input_call_graph;
        cg_read_rec(k, in, filename);
        break;
      case 2:
        k.input_kinds |= input_block_counts;
        bb_read_rec(k, in, filename);
        break;
      default: fail(k, _("%s: %s: found bad tag %d (file corrupted?)\n"), k.program, filename, tag);
    }
    // The tag serves as index into counts; this relies on fail not returning for a tag other than
    // 0, 1 or 2.
    ++counts[tag];
  }
  if (k.report_selection & report_file_info) {
    k.first_report = false;
    printf(_("File `%s' (version %d) contains:\n"), filename, k.last_tagged_version);
    printf(counts[0] == 1 ? _("\t%d histogram record\n") : _("\t%d histogram records\n"), counts[0]);
    printf(counts[1] == 1 ? _("\t%d call-graph record\n") : _("\t%d call-graph records\n"), counts[1]);
    printf(counts[2] == 1 ? _("\t%d basic-block count record\n") : _("\t%d basic-block count records\n"),
           counts[2]);
  }
}

// Reads a headerless file: range, sample size, bins, then arcs up to the end. All old-format data
// goes into the first histogram, so a second file must have the same range and the same number of
// bins.
void read_old(Kronel& k, Word_reader& in, const char* filename) {
  k.input_kinds |= input_histogram | input_call_graph;
  // gmon_out_read has already consumed 20 bytes to look for the cookie, and here those bytes are
  // the header itself. The stream must therefore be seekable, and a pipe fails at this point.
  if (fseek(in.stream, 0, SEEK_SET) != 0) fail_errno(filename);
  address low, high;
  uint32_t ncnt, version;
  if (!in.addr(&low) || !in.addr(&high) || !in.u32(&ncnt) || !in.u32(&version))
    fail(k, _("%s: file too short to be a gmon file\n"), filename);
  long header_size;
  if (version == bsd_header_version) {
    uint32_t rate;
    if (!in.u32(&rate)) fail(k, _("%s: file too short to be a gmon file\n"), filename);
    if (k.histograms.empty())
      k.profiling_rate = rate;
    else if (rate != k.profiling_rate)
      fail(k, _("%s: profiling rate incompatible with first gmon file\n"), filename);
    // Two addresses, the sample size, the version, the rate and 12 spare bytes: 16 + 4 + 4 + 4 +
    // 12 = 40 with 64-bit addresses, 8 + 24 = 32 with 32-bit ones.
    header_size = k.address_bytes == 8 ? 40 : 32;
  } else {
    if (k.file_format == File_format::old_bsd)
      fail(k, _("%s: file `%s' has bad magic cookie\n"), k.program, filename);
    // Here the header is just two addresses and the sample size, 20 or 12 bytes. The word read as
    // version was then already sample data, and the seek below goes back to it.
    header_size = k.address_bytes == 8 ? 20 : 12;
  }
  if (fseek(in.stream, header_size, SEEK_SET) != 0) fail_errno(filename);
  // The size in the header counts the header too. With 32-bit addresses, 112 gives 112 - 12 = 100
  // bytes, which is 50 bins. A size smaller than the header comes out negative and is refused
  // below.
  long samp_bytes = static_cast<long>(static_cast<int32_t>(ncnt)) - header_size;
  int num_bins = static_cast<int>(samp_bytes / 2);
  if (k.trace_mask & trace_samples) {
    printf("[gmon_out_read] lowpc 0x%lx highpc 0x%lx ncnt %d\n", static_cast<unsigned long>(low),
           static_cast<unsigned long>(high), static_cast<int>(ncnt));
    printf("[gmon_out_read] samp_bytes %d hist_num_bins %d\n", static_cast<int>(samp_bytes), num_bins);
  }
  if (samp_bytes < 0) fail(k, _("%s: file '%s' does not appear to be in gmon.out format\n"), k.program, filename);
  if (k.histograms.empty() && low > high)
    fail(k, _("%s: file '%s' does not appear to be in gmon.out format\n"), k.program, filename);
  auto check_bins_left = [&] {
    uint64_t left = bins_left(in.stream);
    if (static_cast<uint64_t>(num_bins) > left)
      fail(k, _("%s: unexpected EOF after reading %d/%d bins\n"), k.program, static_cast<int>(left) - 1, num_bins);
  };
  if (k.histograms.empty()) {
    check_bins_left();
    new_histogram(k, low, high, static_cast<uint32_t>(num_bins));
    k.histogram_scale = scale_of(low, high, static_cast<uint32_t>(num_bins));
  } else {
    const Histogram_record& first = k.histograms[0];
    if (first.low != low || first.high != high || first.num_bins != static_cast<uint32_t>(num_bins))
      fail(k, _("%s: incompatible with first gmon file\n"), filename);
    check_bins_left();
  }
  Histogram_record& first = k.histograms[0];
  for (int i = 0; i < num_bins; ++i) {
    uint32_t v;
    if (!in.u16(&v)) fail(k, _("%s: unexpected EOF after reading %d/%d bins\n"), k.program, i - 1, num_bins);
    first.bins[i] += v;
  }
  int arcs = 0;
  // The file holds no number of arcs, so the first read that comes up short ends the loop.
  for (;;) {
    address from, self;
    uint64_t count;
    if (!in.addr(&from) || !in.addr(&self)) break;
    // The old format stores an arc's count as wide as an address.
    if (k.address_bytes == 8) {
      if (!in.u64(&count)) break;
    } else {
      uint32_t c;
      if (!in.u32(&c)) break;
      count = c;
    }
    ++arcs;
    if (k.trace_mask & trace_samples)
      printf("[gmon_out_read] frompc 0x%lx selfpc 0x%lx count %lu\n", static_cast<unsigned long>(from),
             static_cast<unsigned long>(self), static_cast<unsigned long>(count));
    cg_tally(k, from, self, static_cast<uint32_t>(count));
  }
  // The short header carries no rate, so when none has been set the rate of this host is taken. If
  // that is unknown too, a rate of 1 makes the times come out as ticks.
  if (k.profiling_rate == 0) {
    k.profiling_rate = host_clock_rate();
    if (k.profiling_rate == 0) {
      k.profiling_rate = 1;
      fprintf(stderr, _("time is in ticks, not seconds\n"));
    }
  }
  if (k.report_selection & report_file_info) {
    int hist = num_bins != 0 ? 1 : 0;
    k.first_report = false;
    printf(_("File `%s' (version %d) contains:\n"), filename, k.last_tagged_version);
    printf(hist == 1 ? _("\t%d histogram record\n") : _("\t%d histogram records\n"), hist);
    printf(arcs == 1 ? _("\t%d call-graph record\n") : _("\t%d call-graph records\n"), arcs);
    printf(_("\t%d basic-block count records\n"), 0);
  }
}

}  // namespace

// Sets a one-microsecond interval and reads back what the system made of it; where it was rounded
// up to the clock tick, 10000 microseconds means 100 ticks a second. The initial value is zero, so
// no timer starts, but a real-time timer already running in the process is cancelled. An interval
// of 0 or 1 tells nothing, and sysconf is asked instead; 0 means the rate is unknown.
uint32_t host_clock_rate() {
  struct itimerval set = {}, got = {};
  set.it_interval.tv_usec = 1;
  setitimer(ITIMER_REAL, &set, nullptr);
  getitimer(ITIMER_REAL, &got);
  long interval = got.it_interval.tv_sec * 1000000L + got.it_interval.tv_usec;
  if (interval <= 1) {
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<uint32_t>(ticks) : 0;
  }
  return static_cast<uint32_t>(1000000L / interval);
}

// Reads one profile file, or standard input for "-", into k, adding to what earlier files left
// there. The first 20 bytes are the whole header of the tagged format, so read_tagged goes on from
// the current position while read_old starts again from the beginning.
void gmon_out_read(Kronel& k, const char* filename) {
  bool from_stdin = strcmp(filename, "-") == 0;
  FILE* f = from_stdin ? stdin : fopen(filename, "rb");
  if (!f) fail_errno(filename);
  unsigned char header[20];
  if (fread(header, 1, sizeof header, f) != sizeof header)
    fail(k, _("%s: file too short to be a gmon file\n"), filename);
  bool cookie = memcmp(header, "gmon", 4) == 0;
  Word_reader in{k, f};
  switch (k.file_format) {
    case File_format::tagged:
      if (!cookie) fail(k, _("%s: file `%s' has bad magic cookie\n"), k.program, filename);
      read_tagged(k, in, filename, header);
      break;
    case File_format::automatic:
      // With the automatic format the cookie decides for each file separately, so tagged and old
      // files can be given in one run.
      if (cookie)
        read_tagged(k, in, filename, header);
      else
        read_old(k, in, filename);
      break;
    case File_format::old:
    case File_format::old_bsd: read_old(k, in, filename); break;
    default:
      fail(k, _("%s: don't know how to deal with file format %d\n"), k.program, static_cast<int>(k.file_format));
  }
  // Standard input was not opened here and is left open.
  if (!from_stdin) fclose(f);
}

// Writes the merged data in the layout that the readers above expect, so the summary can serve as
// an input later. The automatic format writes the tagged form.
void write_summary(Kronel& k) {
  const char* name = "gmon.sum";
  FILE* f = fopen(name, "wb");
  if (!f) fail_errno(name);
  Word_writer out{k, f, name};
  if (k.file_format == File_format::automatic || k.file_format == File_format::tagged) {
    unsigned char header[20] = {'g', 'm', 'o', 'n'};
    // The summary is always version 1, whatever version was read, which fits the address-wide
    // block entries written below.
    ozmo_put_32(k.image, 1, header + 4);
    out.bytes(header, sizeof header);
    if (k.input_kinds & input_histogram) {
      for (const Histogram_record& h : k.histograms) {
        out.tag(0);
        out.addr(h.low);
        out.addr(h.high);
        out.u32(h.num_bins);
        out.u32(k.profiling_rate);
        char dimension[15] = {};
        // strncpy pads a short name with zeros and leaves a 15-character one without a terminator,
        // which is the form hist_read_rec expects.
        strncpy(dimension, k.dimension, sizeof dimension);
        out.bytes(dimension, 15);
        out.bytes(&k.dimension_abbrev, 1);
        for (uint32_t i = 0; i < h.num_bins; ++i) out.u16(h.bins[i]);
      }
    }
    if (k.input_kinds & input_call_graph) {
      // Walking the children of each symbol reaches an arc once, through its parent. The addresses
      // written are those of the symbols' entries, not the call sites first read, so calls from
      // several places in a function come out as one arc.
      for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
        for (Call_arc* a = s->children; a; a = a->next_child) {
          if (k.trace_mask & trace_samples)
            printf("[cg_write_arcs] frompc 0x%lx selfpc 0x%lx count %lu\n",
                   static_cast<unsigned long>(a->parent->addr), static_cast<unsigned long>(a->child->addr),
                   static_cast<unsigned long>(a->count));
          out.tag(1);
          out.addr(a->parent->addr);
          out.addr(a->child->addr);
          out.u32(a->count);
        }
      }
    }
    if (k.input_kinds & input_block_counts) {
      // The number of blocks precedes the entries in the record, so the slots are counted in a
      // first pass. The second pass must use the same loop condition, or the count and the entries
      // would disagree.
      uint32_t used = 0;
      for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
        for (int i = 0; i < block_slots && s->block_addr[i]; ++i) ++used;
      out.tag(2);
      out.u32(used);
      for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
        for (int i = 0; i < block_slots && s->block_addr[i]; ++i) {
          out.addr(s->block_addr[i]);
          // A version 1 count is as wide as an address, so it goes through addr, as bb_read_rec
          // reads it.
          out.addr(s->block_count[i]);
        }
    }
  } else if (k.file_format == File_format::old || k.file_format == File_format::old_bsd) {
    // The short header has no place for a rate, and read_old falls back to that of the host. The
    // extended header is therefore used whenever the profile's rate differs from the host's, as
    // well as when it was asked for.
    bool extended = k.file_format == File_format::old_bsd || host_clock_rate() != k.profiling_rate;
    // STAND-IN: an old-format summary needs a histogram; without one an
    // empty range with no bins is written.
    Histogram_record none;
    const Histogram_record& h = k.histograms.empty() ? none : k.histograms[0];
    uint32_t header_size = extended ? (k.address_bytes == 8 ? 40 : 32) : (k.address_bytes == 8 ? 20 : 12);
    out.addr(h.low);
    out.addr(h.high);
    // The size covers the header as well, the inverse of what read_old does: 100 bins after a
    // 40-byte header give 240, and 240 - 40 = 200 bytes are 100 bins again.
    out.u32(header_size + 2 * h.num_bins);
    if (extended) {
      out.u32(bsd_header_version);
      out.u32(k.profiling_rate);
      // Fills the extended header up to the 40 or 32 bytes that read_old skips before the bins.
      unsigned char spare[12] = {};
      out.bytes(spare, sizeof spare);
    }
    for (uint32_t i = 0; i < h.num_bins; ++i) out.u16(h.bins[i]);
    for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
      for (Call_arc* a = s->children; a; a = a->next_child) {
        if (k.trace_mask & trace_samples)
          printf("[dumpsum] frompc 0x%lx selfpc 0x%lx count %lu\n", static_cast<unsigned long>(a->parent->addr),
                 static_cast<unsigned long>(a->child->addr), static_cast<unsigned long>(a->count));
        out.addr(a->parent->addr);
        out.addr(a->child->addr);
        if (k.address_bytes == 8)
          out.u64(a->count);
        else
          out.u32(a->count);
      }
  } else {
    fail(k, _("%s: don't know how to deal with file format %d\n"), k.program, static_cast<int>(k.file_format));
  }
  // Output is buffered, so a full disk may show up only when the last of it is flushed here.
  if (fclose(f) != 0) fail_errno(name);
}

}  // namespace kronel
