/*
 * Builds the text of one source file's report: a dash-framed heading naming the file, then the
 * values from ReportTexts.
 */
#include "dctlab/report.h"

namespace dctlab {

std::string HeadingLine(const std::filesystem::path& sourcePath)
{
    return "----------------------------------Данные для файла " + sourcePath.filename().string()
        + "------------------------------------";
}

// Nine labelled lines in a fixed order (block size, target PSNR, three archive ratios, stage time,
// three archiving times), then an empty line.
std::vector<std::string> ReportLines(const ReportTexts& t)
{
    return {
        kLabelBlockSize + t.blockSize,
        kLabelTargetPsnr + t.targetPsnr,
        "CR при использовании архиватора BZIP: " + t.ratioBzip,
        "CR при использовании архиватора RAR: " + t.ratioRar,
        "CR при использовании архиватора RK: " + t.ratioRk,
        kLabelStageTime + t.timeStage,
        "Время архивации с помощью BZIP: " + t.timeBzip,
        "Время архивации с помощью RAR: " + t.timeRar,
        "Время архивации с помощью RK: " + t.timeRk,
        "",
    };
}

} // namespace dctlab
