#pragma once
#include "MediaGraph.h"

namespace quaverly::mediagraph {

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes; false when the close reported an error (a failed late write).
  bool Reset();

 private:
  int fd_ = -1;
};

// Writes a byte stream to a file at the offsets its samples carry.
class FileWriter : public Filter, public IFileSink {
 public:
  FileWriter() : Filter("File Writer") { AddPin(PinDirection::kInput, "in"); }
  HRESULT SetFileName(const std::string& path, const MediaType* type) override;
  HRESULT CheckInput(const Pin&, const MediaType& type) override {
    return type.major == MajorType::kStream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Receive(const Pin&, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin&) override { return S_OK; }

 private:
  std::string path_;
  UniqueFd fd_;
};

// Makes a RIFF WAVE byte stream of its input: "fmt " is the input's wave
// format, "data" the samples; the sizes are patched at the end.
class WavWriter : public Filter {
 public:
  WavWriter();
  HRESULT CheckInput(const Pin&, const MediaType& type) override;
  std::vector<MediaType> ProposedTypes(const Pin& output) const override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Receive(const Pin&, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin&) override;

 private:
  HRESULT WriteHeader();
  HRESULT Finish();
  std::vector<uint8_t> header_;
  uint64_t dataBytes_ = 0;
  bool headerWritten_ = false;
  bool finished_ = false;
};

}  // namespace quaverly::mediagraph
