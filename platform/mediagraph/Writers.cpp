/*
 * Turns audio samples into a WAVE byte stream and puts byte streams into a file. WavWriter gives
 * what it delivers a byte offset in the sample's time field, and FileWriter writes at that offset.
 * This lets the header go out twice, first with zero sizes and finally over the same bytes with
 * the real ones. With a FileWriter downstream, WavWriter must therefore finish before
 * FileWriter::Stop closes the descriptor, or the last header is refused.
 */
#include "Writers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quaverly::mediagraph {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    Reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool UniqueFd::Reset() {
  if (fd_ < 0) return true;
  // The descriptor is forgotten even when the close fails, so the destructor cannot close a number
  // that the system has since given to another file.
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

HRESULT FileWriter::SetFileName(const std::string& path, const MediaType*) {
  if (path.empty()) return E_INVALIDARG;
  path_ = path;
  return S_OK;
}

HRESULT FileWriter::Run() {
  if (path_.empty()) return E_UNEXPECTED;
  fd_ = UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // The errno goes into the low 16 bits: ENOENT, which is 2, gives 0x80070002.
  return fd_ ? S_OK : static_cast<HRESULT>(0x80070000u | (errno & 0xFFFF));
}

HRESULT FileWriter::Stop() { return fd_.Reset() ? S_OK : E_FAIL; }

HRESULT FileWriter::Receive(const Pin&, const MediaSample& sample) {
  if (!fd_) return E_UNEXPECTED;
  size_t done = 0;
  while (done < sample.size) {
    // pwrite may take part of the data, so the loop goes on from there: if 1000 bytes of a sample
    // at offset 44 are written, the next call starts at 1044.
    const ssize_t n = ::pwrite(fd_.get(), sample.data + done, sample.size - done, sample.time + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a full disk; retrying it could loop forever.
    if (n <= 0) return static_cast<HRESULT>(0x80070000u | ((n < 0 ? errno : ENOSPC) & 0xFFFF));
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

namespace {
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutTag(std::vector<uint8_t>& b, size_t at, const char* tag) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(tag[i]);
}
}  // namespace

WavWriter::WavWriter() : Filter("WAV Dest") {
  AddPin(PinDirection::kInput, "In");
  AddPin(PinDirection::kOutput, "Out");
}

HRESULT WavWriter::CheckInput(const Pin&, const MediaType& type) {
  if (type.major != MajorType::kAudio || type.wave.formatTag == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return type.sub == SubType::kPcm || type.sub == SubType::kMp3 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> WavWriter::ProposedTypes(const Pin&) const {
  MediaType t;
  t.major = MajorType::kStream;
  t.sub = SubType::kByteStream;
  return {t};
}

HRESULT WavWriter::Run() {
  const Pin* in = PinAt(PinDirection::kInput, 0);
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  const std::vector<uint8_t> fmt = in->ConnectionType().wave.Bytes();
  // Chunks start at even offsets, so an odd format gets a zero byte that its size field does not
  // count. A 16-byte format makes a header of 20 + 16 + 8 = 44 bytes.
  const size_t fmtPadded = fmt.size() + fmt.size() % 2;
  header_.assign(20 + fmtPadded + 8, 0);
  PutTag(header_, 0, "RIFF");
  PutTag(header_, 8, "WAVE");
  PutTag(header_, 12, "fmt ");
  Put32(header_, 16, static_cast<uint32_t>(fmt.size()));
  std::copy(fmt.begin(), fmt.end(), header_.begin() + 20);
  PutTag(header_, 20 + fmtPadded, "data");
  dataBytes_ = 0;
  headerWritten_ = finished_ = false;
  return S_OK;
}

HRESULT WavWriter::WriteHeader() {
  MediaSample s;
  s.data = header_.data();
  s.size = header_.size();
  s.time = 0;
  headerWritten_ = true;
  return PinAt(PinDirection::kOutput, 0)->Deliver(s);
}

HRESULT WavWriter::Receive(const Pin&, const MediaSample& sample) {
  if (finished_) return S_OK;
  if (!headerWritten_) {
    const HRESULT hr = WriteHeader();
    if (Failed(hr)) return hr;
  }
  // RIFF sizes are 32-bit: stop short of overflowing them.
  if (header_.size() + dataBytes_ + sample.size + 1 > UINT32_MAX) return E_FAIL;
  MediaSample s;
  s.data = sample.data;
  s.size = sample.size;
  s.time = static_cast<int64_t>(header_.size() + dataBytes_);
  dataBytes_ += sample.size;
  return PinAt(PinDirection::kOutput, 0)->Deliver(s);
}

HRESULT WavWriter::Finish() {
  // Both EndOfStream and Stop come here, so the second call does nothing; an empty header means
  // that Run has not prepared one.
  if (finished_ || header_.empty()) return S_OK;
  finished_ = true;
  HRESULT hr = S_OK;
  if (dataBytes_ % 2) {
    static const uint8_t kPad = 0;
    MediaSample pad;
    pad.data = &kPad;
    pad.size = 1;
    pad.time = static_cast<int64_t>(header_.size() + dataBytes_);
    hr = PinAt(PinDirection::kOutput, 0)->Deliver(pad);
    if (Failed(hr)) return hr;
  }
  const uint64_t padded = dataBytes_ + dataBytes_ % 2;
  // The RIFF size leaves out its own first 8 bytes but counts the pad: a 44-byte header and 1001
  // data bytes give 1038 here and 1001 in the data size.
  Put32(header_, 4, static_cast<uint32_t>(header_.size() - 8 + padded));
  Put32(header_, header_.size() - 4, static_cast<uint32_t>(dataBytes_));
  return WriteHeader();
}

HRESULT WavWriter::EndOfStream(const Pin&) {
  const HRESULT hr = Finish();
  if (Failed(hr)) return hr;
  return DeliverEndOfStreamDownstream();
}

// A stopped run (user abort) still leaves a valid file of what was written.
HRESULT WavWriter::Stop() { return Finish(); }

}  // namespace quaverly::mediagraph
