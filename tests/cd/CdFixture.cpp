/*
 * Stands in for the kernel's SCSI generic interface and builds discs and drives for the CD tests.
 * Paths, file descriptors and entries of drives are tied by one number: /dev/sr1 opens as 101 and
 * reaches drives[1]. A command first goes to the optional hook, which may answer it, for instance
 * with Answer() and TocAnswer(), and otherwise to the virtual drive.
 */
#include "CdFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace quaverly::cd::test {

std::vector<std::string> FakeSgIo::DevicePaths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < drives.size(); ++i) paths.push_back("/dev/sr" + std::to_string(i));
  return paths;
}

int FakeSgIo::Open(const std::string& path, int flags) {
  ++opens;
  openFlags.push_back(flags);
  // The drive number follows the seven characters of "/dev/sr"; a path without digits there makes
  // stoi throw.
  return 100 + std::stoi(path.substr(7));
}

int FakeSgIo::SgIo(int fd, sg_io_hdr_t& h) {
  const auto device = static_cast<std::size_t>(fd - 100);
  // An empty result from the hook lets the command go on to the drive, so a test can intercept
  // single commands.
  if (hook)
    if (const auto r = hook(device, h)) return *r;
  using vdrive::DataDirection;
  const DataDirection dir = h.dxfer_direction == SG_DXFER_FROM_DEV ? DataDirection::kIn
                            : h.dxfer_direction == SG_DXFER_TO_DEV ? DataDirection::kOut
                                                                   : DataDirection::kNone;
  const auto reply = drives[device]->Execute({h.cmdp, h.cmd_len}, dir, {static_cast<uint8_t*>(h.dxferp), h.dxfer_len});
  h.status = reply.status;
  // The masked form is the status shifted by one bit: check condition 0x02 becomes 1.
  h.masked_status = reply.status >> 1;
  h.host_status = 0;
  h.driver_status = reply.status ? 0x08 : 0;  // sense data follows
  // Sense data is cut to the caller's buffer, as copying more would write past its end.
  h.sb_len_wr = static_cast<uint8_t>(std::min<std::size_t>(reply.sense.size(), h.mx_sb_len));
  std::copy_n(reply.sense.begin(), h.sb_len_wr, h.sbp);
  h.info = reply.status ? SG_INFO_CHECK : SG_INFO_OK;
  // The call itself succeeds even when the command failed; the caller learns of that from the
  // status fields.
  return 0;
}

int FakeSgIo::GetAddress(int fd, ScsiAddress& address) {
  address = {};
  // The drive number as target gives every drive its own address.
  address.target = fd - 100;
  return 0;
}

// Four header bytes, then eight per entry with the start sector high byte first.
std::vector<uint8_t> TocAnswer(const std::vector<std::tuple<uint8_t, uint8_t, int32_t>>& entries, int dataLength) {
  std::vector<uint8_t> answer(4);
  for (const auto& [flags, track, start] : entries) {
    const auto s = static_cast<uint32_t>(start);
    const uint8_t d[8] = {0, flags, track, 0, uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
    answer.insert(answer.end(), d, d + 8);
  }
  // The length field does not count its own two bytes: one entry makes 12 bytes and a length of
  // 10. A dataLength of 0 or more replaces it, so an answer can announce another length than it
  // has.
  const int length = dataLength >= 0 ? dataLength : static_cast<int>(answer.size() - 2);
  answer[0] = static_cast<uint8_t>(length >> 8);
  answer[1] = static_cast<uint8_t>(length);
  return answer;
}

std::optional<int> Answer(sg_io_hdr_t& h, const std::vector<uint8_t>& answer) {
  // Zeros fill what a short answer leaves over, and a long one is cut to the caller's buffer.
  std::memset(h.dxferp, 0, h.dxfer_len);
  std::memcpy(h.dxferp, answer.data(), std::min<std::size_t>(answer.size(), h.dxfer_len));
  h.status = 0;
  h.host_status = 0;
  h.driver_status = 0;
  h.info = SG_INFO_OK;
  return 0;
}

std::filesystem::path MakeDisc(const TempDir& dir, const mkdisc::DiscLayout& layout, const std::string& name) {
  const auto cue = dir.path() / (name + ".cue");
  // WriteDisc reports success with an empty text. A failure is recorded, but the path is still
  // returned and the test goes on.
  EXPECT_EQ(mkdisc::WriteDisc(cue, layout), "");
  return cue;
}

std::shared_ptr<vdrive::VirtualDrive> MakeDrive(const std::filesystem::path& cue, vdrive::DriveFaults faults) {
  vdrive::VirtualDriveConfig config;
  config.image = cue;
  config.faults = std::move(faults);
  std::string error;
  std::shared_ptr<vdrive::VirtualDrive> drive = vdrive::VirtualDrive::Create(config, error);
  // On failure the test is marked with the error text and the caller receives a null pointer.
  EXPECT_TRUE(drive) << error;
  return drive;
}

}  // namespace quaverly::cd::test
