/*
 * Converts a path to text through Qt's decoding of local 8-bit file names.
 */
#include "dctlab/display_name.h"

#include <QByteArray>
#include <QFile>

namespace dctlab {

std::string DisplayName(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray(path.c_str())).toStdString();
}

} // namespace dctlab
