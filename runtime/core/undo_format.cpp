/*
 * Turns undo journal records into bytes and back, purely in memory. Each Encode overload builds a
 * payload in a Writer, whose Record step puts the head in front with magic, kind, length and
 * checksum. DecodeAll walks a segment from its start, checks head and checksum, and passes the
 * payload through a Reader to DecodePayload. The bytes carry no field names, so an Encode overload
 * and its DecodePayload case must keep the same field order and widths.
 */
#include "runtime/core/undo_format.h"

#include <algorithm>

namespace zemlak::undo {
namespace {

// Appends little-endian integers and length-prefixed texts to a payload.
class Writer {
 public:
  template <typename T>
  Writer& Put(T value) {
    // The argument's type sets the width written, so callers cast enums and sizes to the exact
    // field type first. A uint16_t 0x1234 appends 0x34, then 0x12.
    auto v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Writer& Text(std::string_view text) {
    Put(static_cast<uint32_t>(text.size()));
    out_.append(text);
    return *this;
  }
  // The record: head, then the payload.
  std::string Record(RecordKind kind) const {
    Writer h;
    h.Put(kRecordMagic).Put(static_cast<uint8_t>(kind)).Put(uint8_t{0}).Put(uint16_t{0});
    h.Put(static_cast<uint32_t>(out_.size()));
    // Bytes 4 to 11 are summed before the sum itself is appended, and the second call carries on
    // through the payload. DecodeAll repeats both steps over the same ranges.
    uint64_t sum = Checksum(std::string_view(h.out_).substr(4));
    sum = Checksum({reinterpret_cast<const uint8_t*>(out_.data()), out_.size()}, sum);
    h.Put(sum);
    return h.out_ + out_;
  }

 private:
  std::string out_;
};

// Reads what Writer wrote; any read past the end makes the whole payload bad.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  template <typename T>
  T Get() {
    // at_ never passes the size, so the subtraction cannot wrap. Once bad_ is set, later reads
    // return zero without moving, which lets DecodePayload read a whole record and leave the test
    // to Whole.
    if (bytes_.size() - at_ < sizeof(T) || bad_) {
      bad_ = true;
      return T{};
    }
    uint64_t v = 0;
    // Each byte is widened to 64 bits before the shift, which goes up to 56.
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += sizeof(T);
    return static_cast<T>(v);
  }
  std::string Text() {
    const uint32_t n = Get<uint32_t>();
    // The length is compared with the bytes left before the string is built, so a huge length
    // allocates nothing.
    if (bad_ || bytes_.size() - at_ < n) {
      bad_ = true;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return text;
  }
  // Whether everything was read, exactly.
  bool Whole() const { return !bad_ && at_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool bad_ = false;
};

// The result covers just the kind, the enum ranges and the state count. A short or overlong
// payload shows in Reader::Whole, so the caller has to test both.
bool DecodePayload(RecordKind kind, Reader& in, Record& r) {
  r.kind = kind;
  switch (kind) {
    case RecordKind::kSession:
      r.session.session = in.Get<uint64_t>();
      r.session.started = in.Get<int64_t>();
      r.session.process = in.Get<uint32_t>();
      r.session.table = in.Text();
      return true;
    case RecordKind::kFile:
      r.file.file = in.Get<uint8_t>();
      r.file.role = static_cast<FileRole>(in.Get<uint8_t>());
      r.file.path = in.Text();
      // The role was cast from a raw byte; 0 or 4 is turned down here.
      return r.file.role >= FileRole::kTable && r.file.role <= FileRole::kIndex;
    case RecordKind::kBegin:
      r.begin.group = in.Get<uint32_t>();
      r.begin.kind = static_cast<GroupKind>(in.Get<uint8_t>());
      r.begin.change = static_cast<ChangeKind>(in.Get<uint8_t>());
      r.begin.record = in.Get<uint32_t>();
      r.begin.time = in.Get<int64_t>();
      r.begin.target.session = in.Get<uint64_t>();
      r.begin.target.group = in.Get<uint32_t>();
      r.begin.flags = in.Get<uint8_t>();
      r.begin.field = in.Text();
      r.begin.old_value = in.Text();
      return r.begin.kind >= GroupKind::kChange && r.begin.kind <= GroupKind::kAbandon &&
             r.begin.change <= ChangeKind::kMark;
    case RecordKind::kRange:
      r.range.file = in.Get<uint8_t>();
      r.range.offset = in.Get<uint64_t>();
      r.range.size_before = in.Get<uint64_t>();
      r.range.size_after = in.Get<uint64_t>();
      r.range.new_sum = in.Get<uint64_t>();
      r.range.new_length = in.Get<uint32_t>();
      r.range.old_bytes = in.Text();
      return true;
    case RecordKind::kReplace:
      r.replace.file = in.Get<uint8_t>();
      r.replace.kept_device = in.Get<uint64_t>();
      r.replace.kept_inode = in.Get<uint64_t>();
      r.replace.new_device = in.Get<uint64_t>();
      r.replace.new_inode = in.Get<uint64_t>();
      r.replace.kept_size = in.Get<uint64_t>();
      r.replace.kept = in.Text();
      return true;
    case RecordKind::kEnd: {
      r.end.group = in.Get<uint32_t>();
      const uint32_t count = in.Get<uint32_t>();
      // The loop ends at 256 states whatever the count says: a count of 257 reads 256 and then
      // fails the return below.
      for (uint32_t i = 0; i < count && i < 256; ++i) {
        FileState s;
        s.file = in.Get<uint8_t>();
        s.size = in.Get<uint64_t>();
        s.modified_ns = in.Get<int64_t>();
        s.device = in.Get<uint64_t>();
        s.inode = in.Get<uint64_t>();
        r.end.states.push_back(s);
      }
      r.end.new_value = in.Text();
      return count <= 256;
    }
  }
  return false;
}

}  // namespace

uint64_t Checksum(std::span<const uint8_t> bytes, uint64_t sum) {
  for (const uint8_t b : bytes) {
    // XOR before multiply is what makes this FNV-1a; the product wraps modulo 2^64.
    sum ^= b;
    sum *= 0x100000001b3ull;
  }
  return sum;
}

uint64_t Checksum(std::string_view bytes) {
  return Checksum({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string Encode(const SessionRecord& r) {
  Writer w;
  w.Put(r.session).Put(r.started).Put(r.process).Text(r.table);
  return w.Record(RecordKind::kSession);
}

std::string Encode(const FileRecord& r) {
  Writer w;
  w.Put(r.file).Put(static_cast<uint8_t>(r.role)).Text(r.path);
  return w.Record(RecordKind::kFile);
}

std::string Encode(const BeginRecord& r) {
  Writer w;
  w.Put(r.group).Put(static_cast<uint8_t>(r.kind)).Put(static_cast<uint8_t>(r.change));
  w.Put(r.record).Put(r.time).Put(r.target.session).Put(r.target.group).Put(r.flags);
  w.Text(r.field).Text(r.old_value);
  return w.Record(RecordKind::kBegin);
}

std::string Encode(const RangeRecord& r) {
  Writer w;
  w.Put(r.file).Put(r.offset).Put(r.size_before).Put(r.size_after).Put(r.new_sum);
  w.Put(r.new_length).Text(r.old_bytes);
  return w.Record(RecordKind::kRange);
}

std::string Encode(const ReplaceRecord& r) {
  Writer w;
  w.Put(r.file).Put(r.kept_device).Put(r.kept_inode).Put(r.new_device).Put(r.new_inode);
  w.Put(r.kept_size).Text(r.kept);
  return w.Record(RecordKind::kReplace);
}

std::string Encode(const EndRecord& r) {
  Writer w;
  // The count goes ahead of the states because DecodePayload loops on it.
  w.Put(r.group).Put(static_cast<uint32_t>(r.states.size()));
  for (const FileState& s : r.states) {
    w.Put(s.file).Put(s.size).Put(s.modified_ns).Put(s.device).Put(s.inode);
  }
  w.Text(r.new_value);
  return w.Record(RecordKind::kEnd);
}

Decoded DecodeAll(std::span<const uint8_t> bytes) {
  Decoded out;
  while (bytes.size() - out.used >= kRecordHead) {
    const std::span<const uint8_t> head = bytes.subspan(out.used, kRecordHead);
    Reader h(head);
    const uint32_t magic = h.Get<uint32_t>();
    const auto kind = static_cast<RecordKind>(h.Get<uint8_t>());
    h.Get<uint8_t>();
    h.Get<uint16_t>();
    const uint32_t length = h.Get<uint32_t>();
    const uint64_t sum = h.Get<uint64_t>();
    // The length is tested before subspan, which requires the range to lie inside the span.
    if (magic != kRecordMagic || length > kMaxPayload ||
        bytes.size() - out.used - kRecordHead < length) {
      break;
    }
    const std::span<const uint8_t> payload = bytes.subspan(out.used + kRecordHead, length);
    if (Checksum(payload, Checksum(head.subspan(4, 8))) != sum) break;
    Reader in(payload);
    Record r;
    // A record with a matching checksum but contents that do not fit its kind ends the walk too,
    // and used stays at its start.
    if (!DecodePayload(kind, in, r) || !in.Whole()) break;
    out.records.push_back(std::move(r));
    out.used += kRecordHead + length;
  }
  return out;
}

}  // namespace zemlak::undo
