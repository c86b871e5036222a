/*
 * Turns a failed tag transfer into one log line and builds the Ogg encoder's tag record, left
 * without texts for protected sources.
 */
#include "pipeline/TagTransfer.h"

#include "pipeline/OggCodec.h"

namespace quaverly {

void TransferTags(const Result& transfer, ILogSink& log) {
  if (!transfer) log.Write(LogStream::kStandardOutput, "未能传输元数据: " + transfer.text() + "\n");
}

VorbisTagRecord OggTagsFrom(const MediaFileInfo& info) {
  if (info.isProtected) return MakeOggTagRecord();
  return MakeOggTagRecord(info.author, info.album, info.title, info.description);
}

}  // namespace quaverly
