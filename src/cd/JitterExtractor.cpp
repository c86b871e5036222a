#include "cd/JitterExtractor.h"

#include <algorithm>
#include <cstring>

#include "common/DebugLog.h"

namespace quaverly::cd {

using std::chrono::milliseconds;

std::unique_ptr<TrackExtraction> JitterExtractor::Open(CAspiCD& drive, int32_t start, int32_t end) {
  DebugLogWrite("Entering JitterExtractor::Open");
  std::unique_ptr<JitterExtractor> x(new JitterExtractor(drive, start, end));
  x->Begin();
  DebugLogWrite("Leaving JitterExtractor::Open");
  return x;
}

JitterExtractor::JitterExtractor(CAspiCD& drive, int32_t start, int32_t end) : TrackExtraction(drive, start, end) {
  const DriveParams& d = drive.Active();
  // The overlap needs room to search in: a compare block inside it and
  // reads longer than it. Without that the reads simply follow each other.
  const bool searchRoom = d.nNumCompareSectors >= 1 && d.nNumCompareSectors < d.nNumOverlapSectors &&
                          d.nNumOverlapSectors < readSectors_;
  overlap_ = d.bJitterCorrection && d.nNumOverlapSectors > 0 && searchRoom ? d.nNumOverlapSectors : 0;
  readBuffer_.assign(std::size_t(readSectors_) * kSectorBytes, 0);
  overlapBuffer_.assign(overlap_ > 0 ? std::size_t(d.nNumCompareSectors) * kSectorBytes : 0, 0);
  sectorsToDo_ = end_ - start_;
}

Chunk JitterExtractor::Next(std::span<uint8_t> buffer, std::stop_token stop) {
  DebugLogWrite("Entering JitterExtractor::Next");
  if (buffer.size() < readBuffer_.size()) return {};
  if (firstChunk_) {
    drive_.SetReadSpeed(-1);
    SpinUp(readBuffer_, false, stop);
  }
  if (bytesToDo_ <= 0) {
    percent_ = 100;
    return {ChunkOutcome::kDone, 0, std::nullopt};
  }
  percent_ = end_ == start_ ? 0 : static_cast<int>(100 - int64_t{sectorsToDo_} * 100 / (end_ - start_));

  // Read the overlap and what follows it; near the end, still the whole
  // overlap before the new data. Delivered bytes can run behind the sector
  // count (a far match): then keep reading a sector past the overlap.
  const int32_t toDo = std::max(sectorsToDo_, 1);
  int32_t sectors = std::min(toDo, readSectors_);
  if (overlap_ >= sectors) sectors = std::min(overlap_ + toDo, readSectors_);
  DebugLogf("sectorsToDo=%d sectorsToRead=%d sector=%d", sectorsToDo_, sectors, current_);

  bool uncorrected = false;
  const int32_t skip = ReadChunk(sectors, uncorrected);
  // A disc that was taken out is no error to deliver zeros for.
  if (uncorrected && MediumGone()) return {};
  const int32_t bytesRead = sectors * kSectorBytes;
  AddPeak(readBuffer_.data(), std::size_t(bytesRead));

  if (!overlapBuffer_.empty()) {
    const int32_t toCopy = std::min<int32_t>(static_cast<int32_t>(overlapBuffer_.size()), bytesRead);
    const int32_t copyOffset = bytesRead - toCopy;
    DebugLogf("Copy overlap buffer, nCopyOffset=%d nBytesToCopy=%d", copyOffset, toCopy);
    std::memcpy(overlapBuffer_.data(), readBuffer_.data() + copyOffset, std::size_t(toCopy));
  }

  const auto bytes = static_cast<int32_t>(std::min<int64_t>(bytesRead - skip, bytesToDo_));
  DebugLogf("copy data dwBytesRead=%d pNumBytes=%d dwSkipBytes=%d", bytesRead, bytes, skip);
  std::memcpy(buffer.data(), readBuffer_.data() + skip, std::size_t(bytes));

  lastRead_ = {current_, current_ + sectors};
  current_ += sectors - overlap_;
  sectorsToDo_ -= sectors - overlap_;
  bytesToDo_ -= bytes;
  DebugLogWrite("Leaving JitterExtractor::Next");
  return Delivered(bytes, uncorrected);
}

int32_t JitterExtractor::ReadChunk(int32_t sectors, bool& uncorrected) {
  const DriveParams& d = drive_.Active();
  const std::span<uint8_t> target(readBuffer_.data(), std::size_t(sectors) * kSectorBytes);
  bool read = ReadAudio(target, current_, sectors);
  if (!read && d.nAspiRetries > 0) {
    clock_->Sleep(milliseconds(1000));
    drive_.SetReadSpeed(1);
    DebugLogWrite("Switch to lower Read Speed\n");
    std::vector<uint8_t> retryBuffer(std::size_t(10) * kSectorBytes);
    for (int retry = 0; retry < d.nAspiRetries; ++retry) {
      drive_.SetReadSpeed(1);
      if (!drive_.ReadCdRomSector(retryBuffer, 150 + 10 * retry, 10)) {
        DebugLogf("ReadCdRomSector not OK in retry: %d\n", retry);
        clock_->Sleep(milliseconds(std::max(d.nAspiTimeOut, 0)));
      }
    }
    read = ReadAudio(target, current_, sectors);
  }

  int32_t skip = 0;
  jitterFlag_ = false;
  if (firstChunk_ || overlap_ == 0) {
    firstChunk_ = false;
  } else if (!read || overlapStale_) {
    // Zeros, or an overlap that is zeros, anchor nothing: the new data is
    // taken where it lies on a drive without jitter.
    skip = overlap_ * kSectorBytes;
  } else {
    skip = CorrectJitter(overlapBuffer_.data(), readBuffer_.data(), sectors * kSectorBytes);
  }
  overlapStale_ = !read;
  // A failed read is delivered as zeros, but never silently: it counts as
  // an uncorrected error of the chunk, with its sector range.
  if (!read && !jitterFlag_) {
    jitterFlag_ = true;
    ++jitterErrors_;
  }
  uncorrected = jitterFlag_;
  return skip;
}

int32_t JitterExtractor::CorrectJitter(const uint8_t* overlap, const uint8_t* read, int32_t bytesRead) {
  DebugLogWrite("Entering JitterExtractor::CorrectJitter");
  jitterFlag_ = false;
  const DriveParams& d = drive_.Active();
  const int32_t compare = d.nNumCompareSectors * kSectorBytes;
  const int32_t maxByteCompare = std::min(d.nNumOverlapSectors * 2 * kSectorBytes, bytesRead) - compare;
  const int32_t half = maxByteCompare / 2;
  if (!overlap) {
    DebugLogWrite("Leaving JitterExtractor::CorrectJitter, pbtOverlapPtr=NULL");
    return 0;
  }
  if (!read) {
    DebugLogWrite("Leaving JitterExtractor::CorrectJitter, pbtReadPtr==NULL");
    return 0;
  }
  if (bytesRead == 0) {
    DebugLogWrite("Leaving JitterExtractor::CorrectJitter, dwBytesRead==0");
    return 0;
  }
  if (maxByteCompare <= 0) {
    DebugLogWrite("Leaving JitterExtractor::CorrectJitter, nMaxByteCompare<=0");
    return 0;
  }

  // The window holds the positions half - k and half + k, k = 0, 4, ... < half.
  const int32_t reach = half > 0 ? (half - 1) / 4 * 4 : -1;
  const int32_t lowest = half - reach;
  const int32_t highest = half + reach;
  // Search outward from where the overlap lies when the drive has no
  // jitter: in digital silence every position matches, and the first one
  // tried must be the true one.
  const int32_t noJitter = std::clamp((d.nNumOverlapSectors - d.nNumCompareSectors) * kSectorBytes, lowest, highest);
  const int32_t origin = noJitter - (noJitter - half) % 4;  // on the window's grid
  int32_t result = -1;
  for (int32_t k = 0; reach >= 0; k += 4) {
    const int32_t back = origin - k;
    const int32_t forward = origin + k;
    if (back < lowest && forward > highest) break;
    if (back >= lowest && std::memcmp(overlap, read + back, std::size_t(compare)) == 0) {
      result = back + compare;
      break;
    }
    if (k > 0 && forward <= highest && std::memcmp(overlap, read + forward, std::size_t(compare)) == 0) {
      result = forward + compare;
      break;
    }
  }
  if (result < 0) {
    result = half;
    if (bytesRead > compare) {
      jitterFlag_ = true;
      ++jitterErrors_;
      DebugLogWrite("Detected a jitter error in JitterExtractor");
    }
  }
  jitterPosition_ = static_cast<int>(int64_t{result - compare} * 100 / maxByteCompare);
  result = std::clamp(result, 0, bytesRead - 1);
  DebugLogf("Leaving JitterExtractor::CorrectJitter with nSkipBytes=%5d JitterPos=%5d", result, jitterPosition_);
  return result;
}

}  // namespace quaverly::cd
