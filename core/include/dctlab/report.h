// The lines the program appends to its log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dctlab {

// The heading line for an accepted source file: 34 hyphens, "Данные для файла ", the file's name
// without its folder, 36 hyphens.
std::string HeadingLine(const std::filesystem::path& sourcePath);

// The texts a run report is made of, as the window's boxes hold them.
struct ReportTexts {
    std::string blockSize; // Edit1
    std::string targetPsnr; // Edit2
    std::string ratioBzip; // Edit3
    std::string ratioRar; // Edit4
    std::string ratioRk; // Edit5
    std::string timeStage; // Edit9
    std::string timeBzip; // Edit6
    std::string timeRar; // Edit7
    std::string timeRk; // Edit8
};

// The ten report lines: nine labelled values in the order block size, target, ratios (BZIP, RAR,
// RK), stage time, archiving times (BZIP, RAR, RK), then an empty line.
std::vector<std::string> ReportLines(const ReportTexts& texts);

// The labels of the report lines, exposed for front ends that print only some of them.
inline constexpr const char* kLabelBlockSize = "Размер блоков: ";
inline constexpr const char* kLabelTargetPsnr = "Заданный PSNR: ";
inline constexpr const char* kLabelStageTime = "Время выполнения ДКП и квантования: ";

} // namespace dctlab
