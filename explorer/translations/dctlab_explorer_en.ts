<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ColourBar</name>
    <message>
        <source>дБ</source>
        <translation>dB</translation>
    </message>
</context>
<context>
    <name>CompareReadout</name>
    <message>
        <source>%1  исходный %2</source>
        <translation>%1  source %2</translation>
    </message>
    <message>
        <source>, восстановленный %1, ошибка %2</source>
        <translation>, restored %1, error %2</translation>
    </message>
    <message>
        <source> (хвост без кодирования)</source>
        <translation> (uncoded tail)</translation>
    </message>
    <message>
        <source>%1  %2 Гц, %3 дБ (%4)</source>
        <translation>%1  %2 Hz, %3 dB (%4)</translation>
    </message>
    <message>
        <source>восстановленный</source>
        <translation>restored</translation>
    </message>
    <message>
        <source>исходный</source>
        <translation>source</translation>
    </message>
    <message>
        <source>%1  сегментный SNR %2 дБ</source>
        <translation>%1  segmental SNR %2 dB</translation>
    </message>
</context>
<context>
    <name>ExplorerWindow</name>
    <message>
        <source>dctlab: обозреватель</source>
        <translation>dctlab: explorer</translation>
    </message>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>График</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Длительность</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Пик</source>
        <translation>Peak</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Файлы WAV (можно перетащить сюда файлы и папки):</source>
        <translation>WAV files (drop files and folders here):</translation>
    </message>
    <message>
        <source>Добавить файлы…</source>
        <translation>Add files…</translation>
    </message>
    <message>
        <source>Убрать</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Добавить файлы</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>Файлы WAV (*.wav *.WAV)</source>
        <translation>WAV files (*.wav *.WAV)</translation>
    </message>
    <message>
        <source>Сетка</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>Размер блоков:</source>
        <translation>Block length:</translation>
    </message>
    <message>
        <source>PSNR, дБ:</source>
        <translation>PSNR, dB:</translation>
    </message>
    <message>
        <source>Архиваторы:</source>
        <translation>Archivers:</translation>
    </message>
    <message>
        <source>Запустить</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Копировать выделенное</source>
        <translation>Copy selection</translation>
    </message>
    <message>
        <source>Экспорт CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>Экспорт Markdown…</source>
        <translation>Export Markdown…</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Markdown (*.md)</source>
        <translation>Markdown (*.md)</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>Мера:</source>
        <translation>Measure:</translation>
    </message>
    <message>
        <source>Экспорт PNG или SVG…</source>
        <translation>Export PNG or SVG…</translation>
    </message>
    <message>
        <source>Экспорт графика</source>
        <translation>Export chart</translation>
    </message>
    <message>
        <source>Выберите ячейку в таблице или на графике.</source>
        <translation>Select a cell in the table or on the chart.</translation>
    </message>
    <message>
        <source>Исходный</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Переключить (S)</source>
        <translation>Switch (S)</translation>
    </message>
    <message>
        <source>Нет устройства вывода звука</source>
        <translation>No sound output device</translation>
    </message>
    <message>
        <source>Не удалось записать %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>читается…</source>
        <translation>reading…</translation>
    </message>
    <message>
        <source> Гц</source>
        <translation> Hz</translation>
    </message>
    <message>
        <source> дБ</source>
        <translation> dB</translation>
    </message>
    <message>
        <source>тишина</source>
        <translation>silence</translation>
    </message>
    <message>
        <source>принят</source>
        <translation>accepted</translation>
    </message>
    <message>
        <source>Нечего запускать: нужны принятые файлы, размер блоков и PSNR.</source>
        <translation>Nothing to run: accepted files, a block length and a PSNR are needed.</translation>
    </message>
    <message>
        <source>Запуск после окончания отмены…</source>
        <translation>Starts once the cancelled sweep has stopped…</translation>
    </message>
    <message>
        <source>Запуск после чтения файлов…</source>
        <translation>Starts once the files are read…</translation>
    </message>
    <message>
        <source>Выполняется…</source>
        <translation>Running…</translation>
    </message>
    <message>
        <source>Запуск отменён</source>
        <translation>Start cancelled</translation>
    </message>
    <message>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>Отменено: готово ячеек %1 из %2</source>
        <translation>Cancelled: %1 of %2 cells done</translation>
    </message>
    <message>
        <source>Готово: ячеек %1, пропущено %2, сбоев архиваторов %3</source>
        <translation>Done: %1 cells, %2 skipped, %3 archiver failures</translation>
    </message>
    <message>
        <source>ячеек: %v из %m, осталось %1</source>
        <translation>cells: %v of %m, %1 left</translation>
    </message>
    <message>
        <source>ячеек: %v из %m, отмена…</source>
        <translation>cells: %v of %m, cancelling…</translation>
    </message>
    <message>
        <source>ячеек: %v из %m, готово</source>
        <translation>cells: %v of %m, done</translation>
    </message>
    <message>
        <source>ячеек: %v из %m, отменено</source>
        <translation>cells: %v of %m, cancelled</translation>
    </message>
    <message>
        <source>ячеек: %v из %m, прервано ошибкой</source>
        <translation>cells: %v of %m, stopped by an error</translation>
    </message>
    <message>
        <source>Нет ячеек</source>
        <translation>No cells</translation>
    </message>
    <message>
        <source>%1: блок %2, цель %3 дБ: строится…</source>
        <translation>%1: block %2, target %3 dB: building…</translation>
    </message>
    <message>
        <source>%1: блок %2, цель %3 дБ, шаг %4, PSNR %5 дБ, SNR %6 дБ</source>
        <translation>%1: block %2, target %3 dB, step %4, PSNR %5 dB, SNR %6 dB</translation>
    </message>
    <message>
        <source>Ячейка ещё строится</source>
        <translation>The cell is still being built</translation>
    </message>
    <message>
        <source>Нечего играть: выберите ячейку</source>
        <translation>Nothing to play: select a cell</translation>
    </message>
    <message>
        <source>Устройство вывода звука не принимает звук %1 Гц, 16 бит, моно</source>
        <translation>The sound output device does not take %1 Hz, 16-bit, mono sound</translation>
    </message>
    <message>
        <source>Не удалось начать вывод звука</source>
        <translation>Could not start the sound output</translation>
    </message>
    <message>
        <source>остановлено</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>исходный</source>
        <translation>source</translation>
    </message>
    <message>
        <source>Недостаточно памяти</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Сравнить с ячейкой B:</source>
        <translation>Compare with cell B:</translation>
    </message>
    <message>
        <source>Ячейка A</source>
        <translation>Cell A</translation>
    </message>
    <message>
        <source>Ячейка B</source>
        <translation>Cell B</translation>
    </message>
    <message>
        <source>Стоп (пробел)</source>
        <translation>Stop (space)</translation>
    </message>
    <message>
        <source>Показать выделение</source>
        <translation>Show the selection</translation>
    </message>
    <message>
        <source>B: %1 — другой файл, сравнивать не с чем</source>
        <translation>B: %1 — another file, nothing to compare</translation>
    </message>
    <message>
        <source>B: %1: строится…</source>
        <translation>B: %1: building…</translation>
    </message>
    <message>
        <source>B: %1</source>
        <translation>B: %1</translation>
    </message>
    <message>
        <source>A: %1</source>
        <translation>A: %1</translation>
    </message>
    <message>
        <source>B: %1, шаг %2, PSNR %3 дБ</source>
        <translation>B: %1, step %2, PSNR %3 dB</translation>
    </message>
    <message>
        <source>%1: блок %2, цель %3 дБ</source>
        <translation>%1: block %2, target %3 dB</translation>
    </message>
    <message>
        <source>Ячейка B ещё строится</source>
        <translation>Cell B is still being built</translation>
    </message>
    <message>
        <source>Нет ячейки B: выберите её</source>
        <translation>No cell B: choose one</translation>
    </message>
    <message>
        <source>ячейка A</source>
        <translation>cell A</translation>
    </message>
    <message>
        <source>ячейка B</source>
        <translation>cell B</translation>
    </message>
    <message>
        <source>, по кругу</source>
        <translation>, looped</translation>
    </message>
    <message>
        <source>кГц</source>
        <translation>kHz</translation>
    </message>
    <message>
        <source>Кривые файлов</source>
        <translation>File curves</translation>
    </message>
    <message>
        <source>По горизонтали:</source>
        <translation>Across:</translation>
    </message>
    <message>
        <source>По вертикали:</source>
        <translation>Up:</translation>
    </message>
    <message>
        <source>мм</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>пикселей</source>
        <translation>pixels</translation>
    </message>
    <message>
        <source>Ширина:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Высота:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>Единицы:</source>
        <translation>Units:</translation>
    </message>
    <message>
        <source>Разрешение, точек на дюйм:</source>
        <translation>Resolution, dpi:</translation>
    </message>
    <message>
        <source>Размер шрифта, пт:</source>
        <translation>Font size, pt:</translation>
    </message>
    <message>
        <source>PNG (*.png);;SVG (*.svg)</source>
        <translation>PNG (*.png);;SVG (*.svg)</translation>
    </message>
    <message>
        <source>нет ячеек</source>
        <translation>no cells</translation>
    </message>
    <message>
        <source>среднее %1 файлов: блок %2, цель %3 дБ</source>
        <translation>mean of %1 files: block %2, target %3 dB</translation>
    </message>
    <message>
        <source>цель не достигнута: все индексы 0, PSNR выше цели</source>
        <translation>target not reached: every index is 0, the PSNR is above the target</translation>
    </message>
    <message>
        <source>%1, %2%3</source>
        <translation>%1, %2%3</translation>
    </message>
    <message>
        <source>да</source>
        <comment>verified</comment>
        <translation>yes</translation>
    </message>
    <message>
        <source>нет</source>
        <comment>verified</comment>
        <translation>no</translation>
    </message>
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Добавить &amp;файлы…</source>
        <translation>Add &amp;files…</translation>
    </message>
    <message>
        <source>Добавить &amp;папку…</source>
        <translation>Add a &amp;folder…</translation>
    </message>
    <message>
        <source>Добавить папку</source>
        <translation>Add a folder</translation>
    </message>
    <message>
        <source>&amp;Открыть результаты CSV…</source>
        <translation>&amp;Open CSV results…</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>&amp;Результаты</source>
        <translation>&amp;Results</translation>
    </message>
    <message>
        <source>&amp;Запустить</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>&amp;Отменить</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>&amp;Копировать выделенное</source>
        <translation>&amp;Copy selection</translation>
    </message>
    <message>
        <source>Экспорт &amp;CSV…</source>
        <translation>Export &amp;CSV…</translation>
    </message>
    <message>
        <source>Экспорт &amp;Markdown…</source>
        <translation>Export &amp;Markdown…</translation>
    </message>
    <message>
        <source>Экспорт &amp;графика…</source>
        <translation>Export the &amp;chart…</translation>
    </message>
    <message>
        <source>&amp;Вид</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>Играть или остановить	Пробел</source>
        <translation>Play or stop	Space</translation>
    </message>
    <message>
        <source>Переключить исходный и ячейки	S</source>
        <translation>Switch source and cells	S</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Что здесь значит &amp;PSNR</source>
        <translation>What &amp;PSNR means here</translation>
    </message>
    <message>
        <source>PSNR</source>
        <translation>PSNR</translation>
    </message>
    <message>
        <source>PSNR здесь — 10·log10(10⁸ / средний квадрат ошибки коэффициентов ДКП): пик 10⁸ постоянный, это не пик полной шкалы. Синус 1 кГц, закодированный с целью 30 дБ, показывает PSNR 29,96 дБ и SNR 31,24 дБ; PSNR от полной шкалы был бы около 40 дБ.</source>
        <translation>PSNR here is 10·log10(10⁸ / mean square error of the DCT coefficients): a fixed peak of 10⁸, not the full-scale peak. A 1 kHz sine coded at a 30 dB target reads 29.96 dB PSNR and 31.24 dB SNR; a full-scale PSNR would read about 40 dB.</translation>
    </message>
    <message>
        <source>&amp;О программе</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>dctlab %1 — лаборатория кодирования звука блочным ДКП: перебор длин блоков и целей PSNR, график скорость — искажение и сравнение ячеек на слух.</source>
        <translation>dctlab %1, a laboratory of block-DCT audio coding: sweeps of block lengths and PSNR targets, the rate–distortion chart, and cells compared by ear.</translation>
    </message>
    <message>
        <source>О &amp;Qt</source>
        <translation>About &amp;Qt</translation>
    </message>
    <message>
        <source>Результаты на экране (ячеек: %1) будут убраны. Сохраните их экспортом CSV, если они нужны.</source>
        <translation>The results shown (%1 cells) will be cleared. Export them as CSV first if you need them.</translation>
    </message>
    <message>
        <source>Убрать и продолжить</source>
        <translation>Clear and go on</translation>
    </message>
    <message>
        <source>Идёт перебор: результаты можно открыть после него.</source>
        <translation>A sweep is running: results can be opened after it.</translation>
    </message>
    <message>
        <source>Открыть результаты</source>
        <translation>Open results</translation>
    </message>
    <message>
        <source>Не удалось открыть %1: %2</source>
        <translation>Could not open %1: %2</translation>
    </message>
    <message>
        <source>идёт перебор</source>
        <translation>a sweep is running</translation>
    </message>
    <message>
        <source>слишком большой файл</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>в файле нет ячеек</source>
        <translation>the file holds no cells</translation>
    </message>
    <message>
        <source>Открыто: %1, ячеек %2</source>
        <translation>Opened: %1, %2 cells</translation>
    </message>
    <message>
        <source>%1: нет отсчётов, из которых строилась ячейка (файл не прочитан или изменился)</source>
        <translation>%1: the samples the cell was built from are not here (the file is not read or has changed)</translation>
    </message>
</context>
<context>
    <name>QualityTimeline</name>
    <message>
        <source>сегментный SNR по кадрам, дБ</source>
        <translation>segmental SNR per frame, dB</translation>
    </message>
</context>
<context>
    <name>SpectrogramView</name>
    <message>
        <source>исходный</source>
        <translation>source</translation>
    </message>
    <message>
        <source>восстановленный</source>
        <translation>restored</translation>
    </message>
</context>
<context>
    <name>WaveformView</name>
    <message>
        <source>ошибка, ±%1</source>
        <translation>error, ±%1</translation>
    </message>
    <message>
        <source>исходный (синий) и восстановленный (оранжевый)</source>
        <translation>source (blue) and restored (orange)</translation>
    </message>
    <message>
        <source>хвост без кодирования →</source>
        <translation>uncoded tail →</translation>
    </message>
    <message>
        <source>хвост без кодирования</source>
        <translation>uncoded tail</translation>
    </message>
</context>
<context>
    <name>WindowLanguage</name>
    <message>
        <source>Файл WAV повреждён: блок fmt формата EXTENSIBLE слишком короткий</source>
        <translation>Corrupt WAV file: the EXTENSIBLE fmt chunk is too short</translation>
    </message>
    <message>
        <source>Неподдерживаемый формат файла: неизвестный подформат EXTENSIBLE. Нужен PCM, моно, 16 бит</source>
        <translation>Unsupported file format: an unknown EXTENSIBLE subformat. PCM, mono, 16-bit is needed</translation>
    </message>
    <message>
        <source>Неподдерживаемый формат файла: %1. Нужен PCM, моно, 16 бит</source>
        <translation>Unsupported file format: %1. PCM, mono, 16-bit is needed</translation>
    </message>
    <message>
        <source>кодирование %1</source>
        <translation>%1 coding</translation>
    </message>
    <message>
        <source>код формата %1</source>
        <translation>format code %1</translation>
    </message>
    <message>
        <source>каналов: %1</source>
        <translation>channels: %1</translation>
    </message>
    <message>
        <source>бит на отсчёт: %1</source>
        <translation>bits per sample: %1</translation>
    </message>
    <message>
        <source>Файл WAV повреждён: блок fmt слишком короткий</source>
        <translation>Corrupt WAV file: the fmt chunk is too short</translation>
    </message>
    <message>
        <source>Файл WAV повреждён: нет блока fmt</source>
        <translation>Corrupt WAV file: no fmt chunk</translation>
    </message>
    <message>
        <source>Файл WAV повреждён: нет блока data</source>
        <translation>Corrupt WAV file: no data chunk</translation>
    </message>
    <message>
        <source>Файлы RF64 не поддерживаются: нужен обычный файл WAV (RIFF)</source>
        <translation>RF64 files are not supported: a plain WAV (RIFF) file is needed</translation>
    </message>
    <message>
        <source>Файл не является файлом WAV: нет заголовка RIFF/WAVE</source>
        <translation>Not a WAV file: no RIFF/WAVE header</translation>
    </message>
    <message>
        <source>Это не обычный файл (канал, устройство или сокет): выберите файл WAV</source>
        <translation>Not a regular file (a pipe, a device or a socket): choose a WAV file</translation>
    </message>
    <message>
        <source>Файл не найден</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>Недопустимое имя файла</source>
        <translation>Invalid filename</translation>
    </message>
    <message>
        <source>Слишком много открытых файлов</source>
        <translation>Too many open files</translation>
    </message>
    <message>
        <source>Доступ к файлу запрещён</source>
        <translation>File access denied</translation>
    </message>
    <message>
        <source>Чтение за концом файла</source>
        <translation>Read beyond end of file</translation>
    </message>
    <message>
        <source>Диск заполнен</source>
        <translation>Disk full</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода %1</source>
        <translation>I/O error %1</translation>
    </message>
    <message>
        <source>%1: это не обычный файл, он не заменён</source>
        <translation>%1: not a regular file, so it is not replaced</translation>
    </message>
    <message>
        <source>слишком короткий для блоков по %1: отсчётов %2, а нужно не меньше %3</source>
        <translation>too short for blocks of %1: %2 samples, at least %3 needed</translation>
    </message>
    <message>
        <source>слишком длинное имя выходного файла (байт: %1, можно не больше %2): %3</source>
        <translation>output name too long (%1 bytes, at most %2): %3</translation>
    </message>
    <message>
        <source>не удалось создать временную папку перебора в %1: %2 (папку задаёт TMPDIR)</source>
        <translation>cannot make the sweep&apos;s temporary folder in %1: %2 (TMPDIR chooses the folder)</translation>
    </message>
    <message>
        <source>доступ запрещён</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>на устройстве нет места</source>
        <translation>no space left on device</translation>
    </message>
    <message>
        <source>файловая система только для чтения</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>нет такого файла или папки</source>
        <translation>no such file or directory</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Отсчётов</source>
        <translation>Samples</translation>
    </message>
    <message>
        <source>Блок</source>
        <translation>Block</translation>
    </message>
    <message>
        <source>Цель, дБ</source>
        <translation>Target, dB</translation>
    </message>
    <message>
        <source>Шаг</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>Проходов</source>
        <translation>Passes</translation>
    </message>
    <message>
        <source>PSNR, дБ</source>
        <translation>PSNR, dB</translation>
    </message>
    <message>
        <source>SNR, дБ</source>
        <translation>SNR, dB</translation>
    </message>
    <message>
        <source>H0, бит/отсчёт</source>
        <translation>H0, bits/sample</translation>
    </message>
    <message>
        <source>Сжатие H0</source>
        <translation>Ratio H0</translation>
    </message>
    <message>
        <source>Сжатие RAR</source>
        <translation>Ratio RAR</translation>
    </message>
    <message>
        <source>Сжатие RK</source>
        <translation>Ratio RK</translation>
    </message>
    <message>
        <source>Сжатие BZIP</source>
        <translation>Ratio BZIP</translation>
    </message>
    <message>
        <source>RAR, мс</source>
        <translation>RAR, ms</translation>
    </message>
    <message>
        <source>RK, мс</source>
        <translation>RK, ms</translation>
    </message>
    <message>
        <source>BZIP, мс</source>
        <translation>BZIP, ms</translation>
    </message>
    <message>
        <source>Проверено</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>Кодирование, мс</source>
        <translation>Coding, ms</translation>
    </message>
    <message>
        <source>H по полосам, бит/отсчёт</source>
        <translation>Band H, bits/sample</translation>
    </message>
    <message>
        <source>Сжатие кодера</source>
        <translation>Ratio coder</translation>
    </message>
    <message>
        <source>Кодер, мс</source>
        <translation>Coder, ms</translation>
    </message>
    <message>
        <source>Сегм. SNR, дБ</source>
        <translation>Seg. SNR, dB</translation>
    </message>
    <message>
        <source>LSD, дБ</source>
        <translation>LSD, dB</translation>
    </message>
    <message>
        <source>Сегм. SNR, 5-й процентиль, дБ</source>
        <translation>Seg. SNR, 5th percentile, dB</translation>
    </message>
    <message>
        <source>Сегм. SNR, минимум, дБ</source>
        <translation>Seg. SNR, minimum, dB</translation>
    </message>
    <message>
        <source>H0, кбит/с</source>
        <translation>H0, kbit/s</translation>
    </message>
    <message>
        <source>RAR, кбит/с</source>
        <translation>RAR, kbit/s</translation>
    </message>
    <message>
        <source>RK, кбит/с</source>
        <translation>RK, kbit/s</translation>
    </message>
    <message>
        <source>BZIP, кбит/с</source>
        <translation>BZIP, kbit/s</translation>
    </message>
    <message>
        <source>Кодер, кбит/с</source>
        <translation>Coder, kbit/s</translation>
    </message>
    <message>
        <source>H0, бит/отсчёт (файл)</source>
        <translation>H0 file, bits/sample</translation>
    </message>
    <message>
        <source>RAR, бит/отсчёт</source>
        <translation>RAR, bits/sample</translation>
    </message>
    <message>
        <source>RK, бит/отсчёт</source>
        <translation>RK, bits/sample</translation>
    </message>
    <message>
        <source>BZIP, бит/отсчёт</source>
        <translation>BZIP, bits/sample</translation>
    </message>
    <message>
        <source>Кодер, бит/отсчёт</source>
        <translation>Coder, bits/sample</translation>
    </message>
    <message>
        <source>это не CSV с результатами перебора: файл пуст</source>
        <translation>not a sweep CSV file: it is empty</translation>
    </message>
    <message>
        <source>это не CSV с результатами перебора: столбец %1 встречается дважды</source>
        <translation>not a sweep CSV file: the column %1 appears twice</translation>
    </message>
    <message>
        <source>это не CSV с результатами перебора: в первой строке нет столбцов %1</source>
        <translation>not a sweep CSV file: the first line lacks the columns %1</translation>
    </message>
    <message>
        <source>строка %1: поле в кавычках не закрыто</source>
        <translation>line %1: a quoted field is not closed</translation>
    </message>
    <message>
        <source>строка %1: текст после закрывающей кавычки</source>
        <translation>line %1: text after a closing quote</translation>
    </message>
    <message>
        <source>строка %1: полей %2, а в первой строке %3</source>
        <translation>line %1: %2 fields where the first line has %3</translation>
    </message>
    <message>
        <source>строка %1, столбец %2: %3</source>
        <translation>line %1, column %2: %3</translation>
    </message>
    <message>
        <source>пусто</source>
        <translation>empty</translation>
    </message>
    <message>
        <source>%1 — не целое число</source>
        <translation>%1 is not a whole number</translation>
    </message>
    <message>
        <source>%1 — не число</source>
        <translation>%1 is not a number</translation>
    </message>
    <message>
        <source>%1 — не энтропия от 0 до 16 бит</source>
        <translation>%1 is not an entropy of 0 to 16 bits</translation>
    </message>
    <message>
        <source>%1 — не коэффициент сжатия</source>
        <translation>%1 is not a ratio</translation>
    </message>
    <message>
        <source>%1 — ни true, ни false</source>
        <translation>%1 is neither true nor false</translation>
    </message>
    <message>
        <source>%1 — не скорость</source>
        <translation>%1 is not a rate</translation>
    </message>
    <message>
        <source>%1 — больше, чем может вместить файл</source>
        <translation>%1 is more than a file can hold</translation>
    </message>
    <message>
        <source>это не CSV с результатами перебора: в первой строке нет столбца %1</source>
        <translation>not a sweep CSV file: the first line lacks the column %1</translation>
    </message>
    <message>
        <source>%1 — не длина блока из %2 или %3</source>
        <translation>%1 is not a block length of %2 or %3</translation>
    </message>
    <message>
        <source>%1 — не цель из %2 или %3</source>
        <translation>%1 is not a target of %2 or %3</translation>
    </message>
</context>
</TS>
