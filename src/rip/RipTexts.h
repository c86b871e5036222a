/*
 * Supplies fixed texts, several of them printf-style patterns: each %s takes a string, in the
 * order the text places it, so a changed placeholder must be matched wherever the text is filled
 * in.
 */
#pragma once

// The rip job's user texts (status log lines and messages), by their
// string numbers where they have one.
namespace quaverly::rip {

inline constexpr const char* kTextExtractingMpeg = "正在提取音轨为 MPEG (%s) 到文件 %s";             // 3063
inline constexpr const char* kTextMpegAborted = "提取/编码操作已被中止在 %s";                        // 3064
inline constexpr const char* kTextMpegCompleted = "提取音轨为 MPEG 文件已成功完成，总计耗时: %s";   // 3065
inline constexpr const char* kTextExtractingWav = "正在提取音轨为 wav (%s) 到文件 %s";              // 3066
inline constexpr const char* kTextWavAborted = "提取已被中止在 %s";                                  // 3067
inline constexpr const char* kTextWavCompleted = "提取音轨为 wav 文件已成功完成，总计耗时: %s";     // 3068
// Has no placeholder: it ends in ": " so that the folder's path can follow it.
inline constexpr const char* kTextCannotCreateFolder = "无法创建输出目录: ";                         // 3069
inline constexpr const char* kTextCannotOpenInput = "打开输入文件时出现错误";                        // 3097
inline constexpr const char* kTextCannotCreateFile = "无法打开/创建文件: %s";                        // 3137

// The sector also goes in through %s, so its number has to be turned into text first.
inline constexpr const char* kTextExtractionFailed = "提取失败，在扇区 %s 处无法继续读取";
inline constexpr const char* kTextTargetKept = "目标文件已存在，保留原文件并跳过此音轨: %s";
inline constexpr const char* kTextNormaliseRipsToWavFirst = "规格化已打开: 先提取为 wav 文件，确定峰值后再编码";
inline constexpr const char* kTextNoEncoder = "无法载入编码器: %s";

}  // namespace quaverly::rip
