/*
 * Chooses the window's language from a locale, installs the Qt translators for it, and turns the
 * core's messages and the results CSV's column names into window text. A core message is matched
 * against a table of whole-message patterns, and the first entry that matches wins. Its text is
 * translated and its captured parts filled into %1, %2…; one part may itself be a core message,
 * translated the same way recursively. Every text is written in Russian and translated in the
 * "WindowLanguage" context. With no translation for a text, Qt returns it as written.
 */
#include "window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

#include <string_view>

namespace {

// The texts below are written in Russian, as the explorer's own, and translated in this context.
QString Tr(const char* text)
{
    // The context must be the one QT_TRANSLATE_NOOP uses in the tables, or their translations are
    // not found.
    return QCoreApplication::translate("WindowLanguage", text);
}

// A message of the core the explorer may show: the whole message as the core words it, with a
// group for each variable part; its text in the window, with %1, %2… for the groups; and the
// group that is itself a message of the core (a nested reason, a piece of a refusal), if any.
struct CoreMessage {
    // A regular expression that must match the whole message; its groups are numbered from 1.
    const char* pattern;
    const char* text;
    // Group numbers start at 1, so 0 means no part is itself a core message.
    int nested = 0; // none
};

// What the core's WAV reader, its I/O errors, its output files and the sweep say.
const CoreMessage kCoreMessages[] = {
    { "Файл WAV повреждён: блок fmt формата EXTENSIBLE слишком короткий",
        QT_TRANSLATE_NOOP(
            "WindowLanguage", "Файл WAV повреждён: блок fmt формата EXTENSIBLE слишком короткий") },
    { "Неподдерживаемый формат файла: неизвестный подформат EXTENSIBLE\\. Нужен PCM, моно, 16 бит",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "Неподдерживаемый формат файла: неизвестный подформат EXTENSIBLE. Нужен PCM, моно, 16 "
            "бит") },
    { "Неподдерживаемый формат файла: (.+)\\. Нужен PCM, моно, 16 бит",
        QT_TRANSLATE_NOOP(
            "WindowLanguage", "Неподдерживаемый формат файла: %1. Нужен PCM, моно, 16 бит"),
        1 },
    { "кодирование (.+)", QT_TRANSLATE_NOOP("WindowLanguage", "кодирование %1") },
    { "код формата (0x[0-9A-F]+)", QT_TRANSLATE_NOOP("WindowLanguage", "код формата %1") },
    { "каналов: (\\d+)", QT_TRANSLATE_NOOP("WindowLanguage", "каналов: %1") },
    { "бит на отсчёт: (\\d+)", QT_TRANSLATE_NOOP("WindowLanguage", "бит на отсчёт: %1") },
    { "Файл WAV повреждён: блок fmt слишком короткий",
        QT_TRANSLATE_NOOP("WindowLanguage", "Файл WAV повреждён: блок fmt слишком короткий") },
    { "Файл WAV повреждён: нет блока fmt",
        QT_TRANSLATE_NOOP("WindowLanguage", "Файл WAV повреждён: нет блока fmt") },
    { "Файл WAV повреждён: нет блока data",
        QT_TRANSLATE_NOOP("WindowLanguage", "Файл WAV повреждён: нет блока data") },
    { "Файлы RF64 не поддерживаются: нужен обычный файл WAV \\(RIFF\\)",
        QT_TRANSLATE_NOOP(
            "WindowLanguage", "Файлы RF64 не поддерживаются: нужен обычный файл WAV (RIFF)") },
    { "Файл не является файлом WAV: нет заголовка RIFF/WAVE",
        QT_TRANSLATE_NOOP(
            "WindowLanguage", "Файл не является файлом WAV: нет заголовка RIFF/WAVE") },
    { "Это не обычный файл \\(канал, устройство или сокет\\): выберите файл WAV",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "Это не обычный файл (канал, устройство или сокет): выберите файл WAV") },
    { "File not found", QT_TRANSLATE_NOOP("WindowLanguage", "Файл не найден") },
    { "Invalid filename", QT_TRANSLATE_NOOP("WindowLanguage", "Недопустимое имя файла") },
    { "Too many open files", QT_TRANSLATE_NOOP("WindowLanguage", "Слишком много открытых файлов") },
    { "File access denied", QT_TRANSLATE_NOOP("WindowLanguage", "Доступ к файлу запрещён") },
    { "Read beyond end of file", QT_TRANSLATE_NOOP("WindowLanguage", "Чтение за концом файла") },
    { "Disk full", QT_TRANSLATE_NOOP("WindowLanguage", "Диск заполнен") },
    { "I/O error (\\d+)", QT_TRANSLATE_NOOP("WindowLanguage", "Ошибка ввода-вывода %1") },
    { "(.+): not a regular file, so it is not replaced",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1: это не обычный файл, он не заменён") },
    { "too short for blocks of (\\d+): (\\d+) samples, at least (\\d+) needed",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "слишком короткий для блоков по %1: отсчётов %2, а нужно не меньше %3") },
    { "output name too long \\((\\d+) bytes, at most (\\d+)\\): (.+)",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "слишком длинное имя выходного файла (байт: %1, можно не больше %2): %3") },
    { "cannot make the sweep's temporary folder in (.+): (.+) \\(TMPDIR chooses the folder\\)",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "не удалось создать временную папку перебора в %1: %2 (папку задаёт TMPDIR)"),
        2 },
    // What the reader of a saved sweep's CSV says of a file it refuses.
    { "not a sweep CSV file: it is empty",
        QT_TRANSLATE_NOOP("WindowLanguage", "это не CSV с результатами перебора: файл пуст") },
    { "not a sweep CSV file: the column (.+) appears twice",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "это не CSV с результатами перебора: столбец %1 встречается дважды") },
    { "not a sweep CSV file: the first line lacks the column (.+)",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "это не CSV с результатами перебора: в первой строке нет столбца %1") },
    { "not a sweep CSV file: the first line lacks the columns (.+)",
        QT_TRANSLATE_NOOP("WindowLanguage",
            "это не CSV с результатами перебора: в первой строке нет столбцов %1") },
    { "line (\\d+): a quoted field is not closed",
        QT_TRANSLATE_NOOP("WindowLanguage", "строка %1: поле в кавычках не закрыто") },
    { "line (\\d+): text after a closing quote",
        QT_TRANSLATE_NOOP("WindowLanguage", "строка %1: текст после закрывающей кавычки") },
    { "line (\\d+): (\\d+) fields where the first line has (\\d+)",
        QT_TRANSLATE_NOOP("WindowLanguage", "строка %1: полей %2, а в первой строке %3") },
    { "line (\\d+), column ([a-z0-9_]+): (.+)",
        QT_TRANSLATE_NOOP("WindowLanguage", "строка %1, столбец %2: %3"), 3 },
    { "empty", QT_TRANSLATE_NOOP("WindowLanguage", "пусто") },
    { "(.+) is not a whole number", QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не целое число") },
    { "(.+) is not a number", QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не число") },
    { "(.+) is not an entropy of 0 to 16 bits",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не энтропия от 0 до 16 бит") },
    { "(.+) is not a ratio", QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не коэффициент сжатия") },
    { "(.+) is neither true nor false",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1 — ни true, ни false") },
    { "(.+) is not a rate", QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не скорость") },
    { "(\\d+) is more than a file can hold",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1 — больше, чем может вместить файл") },
    { "(-?\\d+) is not a block length of (.+) or (\\d+)",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не длина блока из %2 или %3") },
    { "(-?\\d+) is not a target of (.+) or (\\d+)",
        QT_TRANSLATE_NOOP("WindowLanguage", "%1 — не цель из %2 или %3") },
    // The system's words for the failures a folder or a file meets most.
    { "[Pp]ermission denied", QT_TRANSLATE_NOOP("WindowLanguage", "доступ запрещён") },
    { "[Nn]o space left on device",
        QT_TRANSLATE_NOOP("WindowLanguage", "на устройстве нет места") },
    { "[Rr]ead-only file system",
        QT_TRANSLATE_NOOP("WindowLanguage", "файловая система только для чтения") },
    { "[Nn]o such file or directory",
        QT_TRANSLATE_NOOP("WindowLanguage", "нет такого файла или папки") },
};

// The header of each results column, by its name in the CSV.
struct ColumnName {
    // Compared exactly with the column's name in the CSV.
    std::string_view name;
    // A translatable header, passed through Tr when looked up.
    const char* header;
};
const ColumnName kColumnHeaders[] = {
    { "file", QT_TRANSLATE_NOOP("WindowLanguage", "Файл") },
    { "samples", QT_TRANSLATE_NOOP("WindowLanguage", "Отсчётов") },
    { "block", QT_TRANSLATE_NOOP("WindowLanguage", "Блок") },
    { "target_psnr", QT_TRANSLATE_NOOP("WindowLanguage", "Цель, дБ") },
    { "step", QT_TRANSLATE_NOOP("WindowLanguage", "Шаг") },
    { "passes", QT_TRANSLATE_NOOP("WindowLanguage", "Проходов") },
    { "psnr_db", QT_TRANSLATE_NOOP("WindowLanguage", "PSNR, дБ") },
    { "snr_db", QT_TRANSLATE_NOOP("WindowLanguage", "SNR, дБ") },
    { "entropy_bits", QT_TRANSLATE_NOOP("WindowLanguage", "H0, бит/отсчёт") },
    { "ratio_entropy", QT_TRANSLATE_NOOP("WindowLanguage", "Сжатие H0") },
    { "ratio_rar", QT_TRANSLATE_NOOP("WindowLanguage", "Сжатие RAR") },
    { "ratio_rk", QT_TRANSLATE_NOOP("WindowLanguage", "Сжатие RK") },
    { "ratio_bzip", QT_TRANSLATE_NOOP("WindowLanguage", "Сжатие BZIP") },
    { "ms_rar", QT_TRANSLATE_NOOP("WindowLanguage", "RAR, мс") },
    { "ms_rk", QT_TRANSLATE_NOOP("WindowLanguage", "RK, мс") },
    { "ms_bzip", QT_TRANSLATE_NOOP("WindowLanguage", "BZIP, мс") },
    { "verified", QT_TRANSLATE_NOOP("WindowLanguage", "Проверено") },
    { "stage_ms", QT_TRANSLATE_NOOP("WindowLanguage", "Кодирование, мс") },
    { "h_band_bits", QT_TRANSLATE_NOOP("WindowLanguage", "H по полосам, бит/отсчёт") },
    { "ratio_coder", QT_TRANSLATE_NOOP("WindowLanguage", "Сжатие кодера") },
    { "ms_coder", QT_TRANSLATE_NOOP("WindowLanguage", "Кодер, мс") },
    { "segsnr_db", QT_TRANSLATE_NOOP("WindowLanguage", "Сегм. SNR, дБ") },
    { "lsd_db", QT_TRANSLATE_NOOP("WindowLanguage", "LSD, дБ") },
    { "segsnr_p5_db", QT_TRANSLATE_NOOP("WindowLanguage", "Сегм. SNR, 5-й процентиль, дБ") },
    { "segsnr_min_db", QT_TRANSLATE_NOOP("WindowLanguage", "Сегм. SNR, минимум, дБ") },
    { "kbps_entropy", QT_TRANSLATE_NOOP("WindowLanguage", "H0, кбит/с") },
    { "kbps_rar", QT_TRANSLATE_NOOP("WindowLanguage", "RAR, кбит/с") },
    { "kbps_rk", QT_TRANSLATE_NOOP("WindowLanguage", "RK, кбит/с") },
    { "kbps_bzip", QT_TRANSLATE_NOOP("WindowLanguage", "BZIP, кбит/с") },
    { "kbps_coder", QT_TRANSLATE_NOOP("WindowLanguage", "Кодер, кбит/с") },
    { "bits_entropy", QT_TRANSLATE_NOOP("WindowLanguage", "H0, бит/отсчёт (файл)") },
    { "bits_rar", QT_TRANSLATE_NOOP("WindowLanguage", "RAR, бит/отсчёт") },
    { "bits_rk", QT_TRANSLATE_NOOP("WindowLanguage", "RK, бит/отсчёт") },
    { "bits_bzip", QT_TRANSLATE_NOOP("WindowLanguage", "BZIP, бит/отсчёт") },
    { "bits_coder", QT_TRANSLATE_NOOP("WindowLanguage", "Кодер, бит/отсчёт") },
};

// `text` with %1, %2… replaced by `parts` in one pass, so that a part holding "%2" (a file's
// name) is not filled in again.
QString Filled(const QString& text, const QStringList& parts)
{
    QString filled;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // n is the digit after this character less one, so "%1" gives 0. A non-digit gives -2, and
        // the last character gives -1. Only one digit is read.
        const qsizetype n = i + 1 < text.size() ? text[i + 1].digitValue() - 1 : -1;
        // A '%' with no matching part is copied as it is. "строка %1: полей %2, а в первой строке
        // %3" with parts 4, 7 and 9 fills all three.
        if (text[i] == '%' && n >= 0 && n < parts.size()) {
            filled += parts[n];
            // Skips the digit just used.
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

QString CoreMessageText(const QString& message)
{
    // Order matters: the EXTENSIBLE subformat entry must precede the general "(.+)\. Нужен PCM"
    // one, which would also match it.
    for (const CoreMessage& known : kCoreMessages) {
        // A part may be a field's text, line breaks and all.
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QString::fromUtf8(known.pattern)),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = pattern.match(message);
        if (!match.hasMatch())
            continue;
        // The translation if one is installed, otherwise the Russian text itself.
        QString text = Tr(known.text);
        QStringList parts;
        // One part per capture group in order, so %n always takes group n, even when a group is
        // empty.
        for (int group = 1; group <= pattern.captureCount(); ++group) {
            const QString part = match.captured(group);
            parts << (group == known.nested ? CoreMessageText(part) : part);
        }
        return Filled(text, parts);
    }
    // A message no entry matches, outer or nested, is shown unchanged.
    return message;
}

} // namespace

WindowLanguage LanguageOf(const QLocale& locale)
{
    // Any language but Russian gets English.
    return locale.language() == QLocale::Russian ? WindowLanguage::Russian
                                                 : WindowLanguage::English;
}

WindowTranslations::WindowTranslations(WindowLanguage language)
{
    // Returns false if the file fails to load or to install, and the translator is then destroyed.
    // Those kept are owned by installed_, so the destructor can remove them.
    auto install = [this](const QString& name, const QString& folder = QString()) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(name, folder)
            || !QCoreApplication::installTranslator(translator.get()))
            return false;
        installed_.push_back(std::move(translator));
        return true;
    };
    if (language == WindowLanguage::English) {
        // Only the explorer's English file is loaded. Qt's own strings are already English, so
        // qtTranslated_ is true whether or not the file loads.
        install(QStringLiteral(":/i18n/dctlab_explorer_en.qm"));
        qtTranslated_ = true; // Qt's own language
        return;
    }
    // The charts' Russian file is installed first and its result ignored. Qt's Russian then comes
    // from Qt's translations folder, and qtTranslated_ records whether that one loaded and
    // installed.
    install(QStringLiteral(":/i18n/dctlab_charts_ru.qm"));
    qtTranslated_
        = install(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

WindowTranslations::~WindowTranslations()
{
    // The translators are removed from the application before installed_ destroys them.
    for (const auto& translator : installed_)
        QCoreApplication::removeTranslator(translator.get());
}

QString CoreMessageText(const std::string& message)
{
    // The core's string is read as UTF-8, the encoding fromStdString uses.
    return CoreMessageText(QString::fromStdString(message));
}

QString ColumnHeader(const std::string& name)
{
    // A linear search for an exact name.
    for (const ColumnName& column : kColumnHeaders)
        if (column.name == name)
            return Tr(column.header);
    // An unknown column keeps its CSV name as its header.
    return QString::fromStdString(name);
}
