// Floating-point literals: exact decimal parsing into a multi-word binary
// fraction, then rounding into IEEE words.  No host floating point.
#include <cctype>
#include <cstring>

#include "kesh.h"

// Each storage keeps one guard littlenum below its low end, where a zero
// value's leader points.
static littlenum shared_storage[21];
// The number held is the integer in low to leader, lowest littlenum first, times 65536 to the
// exponent. A leader below low means zero, which is the state here. Sign 0 marks a NaN, and 'P'
// and 'N' the infinities.
flonum_value float_literal_value = {shared_storage + 1, shared_storage + 20, shared_storage, 0, '+'};

// Powers of ten 10^(2^(i-1)) and their reciprocals, each to 30 littlenums.
constexpr int POWER_LITTLENUMS = 30;
// Entry i holds 10^(2^(i-1)), so the last one, 13, is 10^4096.
static littlenum pos_storage[14][POWER_LITTLENUMS + 2];
static littlenum neg_storage[14][POWER_LITTLENUMS + 2];  // [0] is the guard
static flonum_value pos_powers[14], neg_powers[14];
static bool powers_built;

// The largest decimal exponent whose power-of-ten bits fit the tables.
constexpr long MAX_DECIMAL_EXPONENT = 16383;

static void set_one(flonum_value* f, littlenum* storage, int n) {
  f->low = storage;
  f->high = storage + n - 1;
  memset(storage, 0, sizeof(littlenum) * n);
  storage[0] = 1;
  f->leader = storage;
  f->exponent = 0;
  f->sign = '+';
}

// Reciprocal of a power of ten by long division of 1 by its integer value.
static void build_reciprocal(const flonum_value* p, flonum_value* r, littlenum* storage) {
  // p is an integer (exponent 0 for the first entries, possibly more for
  // larger ones).  Work with a big integer divisor D = p's littlenums and
  // compute floor(65536^k / D) for k large enough.
  int dn = (int)(p->leader - p->low) + 1;
  std::vector<uint32_t> d(p->low, p->leader + 1);
  // D has dn littlenums, so the quotient has at least 31 significant ones, enough to fill all 30
  // that are kept.
  int k = dn + POWER_LITTLENUMS + 1;
  // Dividend: 65536^k, as k+1 littlenums.
  std::vector<uint32_t> rem(k + 1, 0);
  rem[k] = 1;
  std::vector<uint32_t> q(k + 1, 0);
  // Schoolbook long division, one 16-bit digit at a time (bit-wise for simplicity).
  std::vector<uint32_t> cur(dn + 1, 0);
  // The extra digit in cur is needed because doubling a remainder just below D can run past dn
  // digits.
  for (int bit = (k + 1) * 16 - 1; bit >= 0; --bit) {
    // cur = cur * 2 + bit of dividend
    uint32_t carry = (rem[bit / 16] >> (bit % 16)) & 1;
    for (int i = 0; i <= dn; ++i) {
      uint32_t v = (cur[i] << 1) | carry;
      carry = v >> 16;
      cur[i] = v & 0xffff;
    }
    // compare cur with d
    bool ge = true;
    for (int i = dn; i >= 0; --i) {
      uint32_t di = i < dn ? d[i] : 0;
      if (cur[i] != di) {
        ge = cur[i] > di;
        break;
      }
    }
    if (ge) {
      int32_t borrow = 0;
      for (int i = 0; i <= dn; ++i) {
        int32_t v = (int32_t)cur[i] - (int32_t)(i < dn ? d[i] : 0) - borrow;
        borrow = v < 0;
        cur[i] = (uint32_t)(v + (borrow ? 65536 : 0));
      }
      q[bit / 16] |= 1u << (bit % 16);
    }
  }
  int top = k;
  while (top > 0 && q[top] == 0) --top;
  int low = top - POWER_LITTLENUMS + 1;
  if (low < 0) low = 0;
  r->low = storage;
  r->high = storage + POWER_LITTLENUMS - 1;
  int n = top - low + 1;
  for (int i = 0; i < n; ++i) storage[i] = (littlenum)q[low + i];
  r->leader = storage + n - 1;
  // Undoes the scaling by 65536^k and the divisor's own exponent. For 1/10, k is 32, the top digit
  // is 31 and low is 2, so the exponent is -30 and the leading littlenum is 6553.
  r->exponent = low - k - p->exponent;
  r->sign = '+';
}

// Fills both tables on the first call. The reciprocals are derived from the finished positive
// powers, so that loop must run second.
static void build_powers() {
  if (powers_built) return;
  powers_built = true;
  set_one(&pos_powers[0], pos_storage[0] + 1, POWER_LITTLENUMS);
  set_one(&neg_powers[0], neg_storage[0] + 1, POWER_LITTLENUMS);
  littlenum ten_storage[1] = {10};
  flonum_value ten = {ten_storage, ten_storage, ten_storage, 0, '+'};
  pos_storage[1][1] = 10;
  pos_powers[1] = {pos_storage[1] + 1, pos_storage[1] + POWER_LITTLENUMS, pos_storage[1] + 1, 0, '+'};
  (void)ten;
  for (int i = 2; i < 14; ++i) {
    pos_powers[i] = {pos_storage[i] + 1, pos_storage[i] + POWER_LITTLENUMS, pos_storage[i], 0, '+'};
    // Squares the previous entry. Results are exact up to 10^128; from 10^256 on they exceed 30
    // littlenums and lose their low end.
    flonum_multiply(&pos_powers[i - 1], &pos_powers[i - 1], &pos_powers[i]);
  }
  for (int i = 1; i < 14; ++i) build_reciprocal(&pos_powers[i], &neg_powers[i], neg_storage[i] + 1);
}

// Multiplies exactly in a scratch array, then keeps as many top littlenums as the product has room
// for, cutting off the rest without rounding. An operand that is a NaN or infinity gives sign 0.
void flonum_multiply(const flonum_value* a, const flonum_value* b, flonum_value* product) {
  if ((a->sign != '+' && a->sign != '-') || (b->sign != '+' && b->sign != '-')) {
    product->sign = 0;
    return;
  }
  product->sign = a->sign == b->sign ? '+' : '-';
  int an = (int)(a->leader - a->low) + 1, bn = (int)(b->leader - b->low) + 1;
  int pn = (int)(product->high - product->low) + 1;
  if (an <= 0 || bn <= 0) {
    product->leader = product->low - 1;
    product->exponent = 0;
    return;
  }
  std::vector<uint64_t> full(an + bn + 1, 0);
  for (int i = 0; i < an; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < bn; ++j) {
      uint64_t v = full[i + j] + (uint64_t)a->low[i] * b->low[j] + carry;
      full[i + j] = v & 0xffff;
      carry = v >> 16;
    }
    int k = i + bn;
    while (carry) {
      uint64_t v = full[k] + carry;
      full[k++] = v & 0xffff;
      carry = v >> 16;
    }
  }
  int top = an + bn;
  while (top > 0 && full[top] == 0) --top;
  int low = 0;
  while (low < top && full[low] == 0) ++low;
  if (top - low + 1 > pn) low = top - pn + 1;
  int n = top - low + 1;
  for (int i = 0; i < n; ++i) product->low[i] = (littlenum)full[low + i];
  product->leader = product->low + n - 1;
  // Every low littlenum dropped, zero or not, raises the exponent by one: 256 * 256 leaves {0, 1},
  // stored as 1 with exponent 1.
  product->exponent = a->exponent + b->exponent + low;
}

void flonum_copy(const flonum_value* from, flonum_value* to) {
  to->sign = from->sign;
  if (from->leader < from->low) {
    to->leader = to->low - 1;
    to->exponent = 0;
    return;
  }
  int n = (int)(from->leader - from->low) + 1;
  int room = (int)(to->high - to->low) + 1;
  if (n > room) {
    // Too little room keeps the most significant littlenums, and the exponent makes up for the
    // ones left out.
    memcpy(to->low, from->leader - room + 1, sizeof(littlenum) * room);
    to->leader = to->high;
    to->exponent = from->exponent + (n - room);
  } else {
    memcpy(to->low, from->low, sizeof(littlenum) * n);
    to->leader = to->low + n - 1;
    to->exponent = from->exponent;
  }
}

// Parses a decimal literal and moves *text past what it used. Returns 0 on success and 2 if the
// power of ten is outside the tables. The digits are gathered as one integer, which is then
// multiplied by a power of ten.
int atof_generic(char** text, const char* radix_marks, const char* exponent_letters, flonum_value* result) {
  if (strcmp(radix_marks, ".") != 0) kesh_abort();
  build_powers();
  char* p = *text;
  char sign = '+';
  if (*p == '+' || *p == '-') sign = *p++;
  if ((*p == 'i' || *p == 'I') && strncasecmp(p, "inf", 3) == 0) {
    p += 3;
    if (strncasecmp(p, "inity", 5) == 0) p += 5;
    result->sign = sign == '+' ? 'P' : 'N';
    result->exponent = 0;
    // The leader is placed at low, so an infinity or NaN doesn't look like zero; readers must test
    // the sign first.
    result->leader = result->low;
    *text = p;
    return 0;
  }
  if ((*p == 'n' || *p == 'N') && strncasecmp(p, "nan", 3) == 0) {
    p += 3;
    result->sign = 0;
    result->exponent = 0;
    result->leader = result->low;
    *text = p;
    return 0;
  }
  std::string digits;
  long decimal_exponent = 0;
  while (*p == '0') ++p;
  while (isdigit((unsigned char)*p)) digits.push_back(*p++);
  long before_point = (long)digits.size();
  if (*p == '.') {
    ++p;
    std::string after;
    while (isdigit((unsigned char)*p)) after.push_back(*p++);
    if (digits.empty()) {
      size_t z = 0;
      while (z < after.size() && after[z] == '0') ++z;
      // Zeros right after the point only shift the exponent: 0.00123 gives digits 123 and
      // before_point -2, hence 123 times 10^-5.
      before_point = -(long)z;
      after.erase(0, z);
    }
    while (!after.empty() && after.back() == '0') after.pop_back();
    digits += after;
  }
  // strchr also matches the terminating null, so the end of the text must be ruled out first.
  if (*p && strchr(exponent_letters, *p)) {
    char* q = p + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    // Without a digit after the letter, p stays put and the letter is left unread, as in `1e+`.
    if (isdigit((unsigned char)*q)) {
      // The exponent is bounded while it is read: a value beyond the range
      // any format can hold stops growing and is reported as an overflow.
      long e = 0;
      bool overflow = false;
      while (isdigit((unsigned char)*q)) {
        if (e <= MAX_DECIMAL_EXPONENT * 4)
          e = e * 10 + (*q - '0');
        else
          overflow = true;
        ++q;
      }
      if (overflow) e = MAX_DECIMAL_EXPONENT * 4;
      decimal_exponent = negative ? -e : e;
      p = q;
    }
  }
  *text = p;
  // Reached for `0.0` and `0e99999`, and also for text without any digits, which reads as zero.
  // Otherwise digits starts with a nonzero digit, which gen_to_words relies on when it looks for
  // the first one bit.
  if (digits.empty()) {
    result->leader = result->low - 1;
    result->exponent = 0;
    result->sign = sign;
    return 0;
  }
  long n = (long)(result->high - result->low) + 1;
  // Digits that fit in all but two of the littlenums, at about 0.415241 bytes each, plus two. Four
  // littlenums give 11 digits and six give 21.
  long max_digits = ((n * 16000000L - 32000000L) / 8) / 415241 + 2;
  if (max_digits < 1) max_digits = 1;
  if ((long)digits.size() > max_digits) digits.resize((size_t)max_digits);
  // Must follow the trimming: a 13-digit integer cut to 11 digits then gets exponent 2.
  decimal_exponent += before_point - (long)digits.size();

  // About 3.32 bits per digit, rounded up generously, so the carry out of the top is zero: 11
  // digits get 4 littlenums.
  long width = (long)(((long)digits.size() * 3321928L / 1000000 + 1) / 16) + 2;
  std::vector<littlenum> acc((size_t)width, 0);
  for (char d : digits) {
    uint32_t carry = (uint32_t)(d - '0');
    for (long i = 0; i < width; ++i) {
      uint32_t v = acc[i] * 10u + carry;
      acc[i] = (littlenum)v;
      carry = v >> 16;
    }
    if (carry) report_fatal("failed sanity check");
  }
  long top = width - 1;
  while (top > 0 && acc[top] == 0) --top;
  flonum_value digits_value = {acc.data(), acc.data() + width - 1, acc.data() + top, 0, '+'};

  std::vector<littlenum> power_storage((size_t)n + 2), temp_storage((size_t)n + 2);
  flonum_value power = {power_storage.data() + 1, power_storage.data() + n + 1, power_storage.data() + 1, 0, '+'};
  power_storage[1] = 1;
  long magnitude = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
  // Each set bit of the exponent picks one table entry. For -5, binary 101, entries 1 and 3 are
  // multiplied: 10^-1 and 10^-4. A magnitude of 8192 or more needs entry 14 and fails.
  for (int k = 1; magnitude; ++k, magnitude >>= 1) {
    if (!(magnitude & 1)) continue;
    if (k > 13) return 2;
    flonum_value temp = {temp_storage.data() + 1, temp_storage.data() + n + 1, temp_storage.data(), 0, '+'};
    flonum_multiply(&power, decimal_exponent > 0 ? &pos_powers[k] : &neg_powers[k], &temp);
    flonum_copy(&temp, &power);
  }
  flonum_multiply(&digits_value, &power, result);
  // Both factors were positive, so the literal's own sign is put in last.
  result->sign = sign;
  return 0;
}

// Reads bits from the leader downwards.
struct bit_reader {
  const flonum_value* f;
  const littlenum* pos;
  int bits_left;
  // When set, the next bit delivered is a one. Denormals use it to get back the leading bit
  // already consumed.
  bool extra_hidden = false;
  // Returns the next count bits, highest first. Below low it supplies zeros, so callers may ask
  // for more bits than the number has.
  int get(int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
      int bit = 0;
      if (extra_hidden) {
        bit = 1;
        extra_hidden = false;
      } else if (pos >= f->low) {
        bit = (*pos >> (bits_left - 1)) & 1;
        if (--bits_left == 0) {
          --pos;
          bits_left = 16;
        }
      }
      v = (v << 1) | bit;
    }
    return v;
  }
};

// Writes six littlenums whatever the format, so each buffer passed in needs room for six, even for
// single precision.
void float_invalid_words(littlenum* words) {
  report_error("cannot create floating-point number");
  words[0] = 0x7fff;
  for (int i = 1; i < 6; ++i) words[i] = 0xffff;
}

static void increment_words(littlenum* words, int from_last, int count) {
  (void)from_last;
  // The most significant word is first, so the carry runs from the last word backwards: 0x3f80
  // 0xffff becomes 0x3f81 0x0000.
  for (int i = count - 1; i >= 0; --i) {
    if (++words[i] != 0) break;
  }
}

// Rounds float_literal_value into precision 16-bit words, most significant first, with an exponent
// field of exponent_bits. It returns 0 even when it has reported a number out of range.
int gen_to_words(littlenum* words, int precision, int exponent_bits) {
  flonum_value* f = &float_literal_value;
  int P = precision, E = exponent_bits;
  if (f->sign == 0) {
    if (P == 2) {
      words[0] = 0x7fff;
      words[1] = 0xffff;
    } else if (P == 4) {
      words[0] = 0x7fff;
      words[1] = words[2] = words[3] = 0xffff;
    } else {
      words[0] = 0x7fff;
      for (int i = 1; i < P; ++i) words[i] = 0xffff;
    }
    return 0;
  }
  if (f->sign == 'P' || f->sign == 'N') {
    littlenum top = P == 2 ? 0x7f80 : P == 4 ? 0x7ff0 : 0x7fff;
    words[0] = (littlenum)(top | (f->sign == 'N' ? 0x8000 : 0));
    for (int i = 1; i < P; ++i) words[i] = 0;
    // The five-word format stores its leading one bit explicitly, for infinity too.
    if (P == 5) words[1] = 0x8000;
    return 0;
  }
  littlenum sign_bit = f->sign == '-' ? 0x8000 : 0;
  if (f->leader < f->low) {
    words[0] = sign_bit;
    for (int i = 1; i < P; ++i) words[i] = 0;
    return 0;
  }
  bit_reader r{f, f->leader, 16};
  int z = 0;
  while (r.get(1) == 0) ++z;  // the first one bit (hidden) is dropped here
  // For 1.0 in single precision the only littlenum is 1, so z is 15 and the result is 16 - 15 +
  // 128 - 2 = 127, the usual bias.
  long biased = ((long)f->exponent + (long)(f->leader - f->low) + 1) * 16 - z + (1L << (E - 1)) - 2;
  if (biased >= (1L << E) - 1) {
    float_invalid_words(words);
    return 0;
  }
  if (biased >= 1) {
    words[0] = (littlenum)(sign_bit | biased << (15 - E) | r.get(15 - E));
    int i = 1;
    if (P == 5 && E == 15) words[i++] = (littlenum)(0x8000 | r.get(15));
    for (; i < P; ++i) words[i] = (littlenum)r.get(16);
    // Only the first dropped bit decides, so an exact half rounds away from zero. A carry out of
    // the fraction correctly raises the exponent: 0x3fff 0xffff becomes 0x4000 0x0000.
    if (r.get(1)) {
      increment_words(words, 1, P);
      // A carry through words[1] clears the explicit leading bit, so it is set again.
      if (P == 5 && E == 15) words[1] |= 0x8000;
      if ((words[0] & 0x8000) != sign_bit) words[0] &= 0x7fff;
    }
    return 0;
  }
  // Denormal.
  long n = -biased;
  r.extra_hidden = true;
  int i = 0;
  if (n < 16 - E) {
    if (P == 5 && E == 15) {
      words[0] = sign_bit;
      words[1] = (littlenum)r.get((int)(16 - n));
      i = 2;
    } else {
      words[0] = (littlenum)(sign_bit | r.get((int)(15 - E - n)));
      i = 1;
    }
  } else {
    words[0] = sign_bit;
    // Counts the zero bits that precede the number from words[1] on. With E 8 and n 8 it is 1,
    // leaving 15 bits for that word.
    long m = n + E - 15;
    // Numbers this small are reported as errors and don't become zero.
    if (E + m >= 16 * P) {
      float_invalid_words(words);
      return 0;
    }
    i = 1;
    while (m >= 16) {
      words[i++] = 0;
      m -= 16;
    }
    if (m) words[i++] = (littlenum)r.get((int)(16 - m));
  }
  for (; i < P; ++i) words[i] = (littlenum)r.get(16);
  if (r.get(1)) {
    // Number of significant bits kept. Below 16 they all lie in the last word and adding one can't
    // overflow it, so no carry is needed.
    long p = 16L * P - E - 1 - n;
    if (p >= 16) {
      bool all_ones = true;
      for (int k = 1; k < P && all_ones; ++k) all_ones = words[k] == 0xffff;
      // The largest denormal rounds up to the smallest normal number, 0x0080 0x0000 in single
      // precision.
      if (n == 0 && all_ones && (words[0] & ((1 << (15 - E)) - 1)) == ((1 << (15 - E)) - 1)) {
        words[0] = (littlenum)(sign_bit | 1 << (15 - E));
        for (int k = 1; k < P; ++k) words[k] = 0;
      } else {
        increment_words(words, 1, P);
      }
    } else {
      ++words[P - 1];
    }
  }
  return 0;
}

// Converts text to the format named by the type letter and returns the position after it, or null
// for an unknown letter or a failed parse. A number out of range is reported but still returns the
// position.
char* float_text_to_words(char* text, int type, littlenum* words) {
  int precision, exponent_bits;
  switch (type) {
    case 'f': case 'F': case 's': case 'S': precision = 2; exponent_bits = 8; break;
    case 'd': case 'D': case 'r': case 'R': precision = 4; exponent_bits = 11; break;
    case 'x': case 'X': case 'e': case 'E': precision = 5; exponent_bits = 15; break;
    case 'p': case 'P': precision = 5; exponent_bits = 15; break;
    default:
      float_invalid_words(words);
      return nullptr;
  }
  // gen_to_words reads the global, so it is pointed at local storage for the call. Each return
  // after this must restore it, or it would keep pointers into a dead stack frame.
  flonum_value saved = float_literal_value;
  littlenum storage[16] = {};
  float_literal_value.low = storage + 1;
  // Gives precision + 2 littlenums above the guard; the two extra ones hold bits for rounding.
  float_literal_value.high = storage + precision + 2;
  float_literal_value.leader = storage;
  char* p = text;
  int error = atof_generic(&p, ".", "eE", &float_literal_value);
  if (error) {
    float_invalid_words(words);
    float_literal_value = saved;
    return nullptr;
  }
  gen_to_words(words, precision, exponent_bits);
  float_literal_value = saved;
  return p;
}
