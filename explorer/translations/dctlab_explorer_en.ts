<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ExplorerWindow</name>
    <message>
        <location filename="../explorer_window.cpp" line="+64"/>
        <source>dctlab: обозреватель</source>
        <translation>dctlab: explorer</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>График</source>
        <translation>Chart</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Длительность</source>
        <translation>Duration</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Частота</source>
        <translation>Rate</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Пик</source>
        <translation>Peak</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Состояние</source>
        <translation>Status</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Файлы WAV (можно перетащить сюда файлы и папки):</source>
        <translation>WAV files (drop files and folders here):</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Добавить файлы…</source>
        <translation>Add files…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Убрать</source>
        <translation>Remove</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Добавить файлы</source>
        <translation>Add files</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Файлы WAV (*.wav *.WAV)</source>
        <translation>WAV files (*.wav *.WAV)</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Сетка</source>
        <translation>Grid</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Размер блоков:</source>
        <translation>Block length:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>PSNR, дБ:</source>
        <translation>PSNR, dB:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Архиваторы:</source>
        <translation>Archivers:</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Запустить</source>
        <translation>Run</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+42"/>
        <source>Копировать выделенное</source>
        <translation>Copy selection</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Экспорт CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Экспорт Markdown…</source>
        <translation>Export Markdown…</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Markdown (*.md)</source>
        <translation>Markdown (*.md)</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Мера:</source>
        <translation>Measure:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Экспорт PNG или SVG…</source>
        <translation>Export PNG or SVG…</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Экспорт графика</source>
        <translation>Export chart</translation>
    </message>
    <message>
        <location line="+18"/>
        <location line="+168"/>
        <source>Выберите ячейку в таблице или на графике.</source>
        <translation>Select a cell in the table or on the chart.</translation>
    </message>
    <message>
        <location line="-153"/>
        <source>Исходный</source>
        <translation>Source</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Восстановленный</source>
        <translation>Restored</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Переключить (S)</source>
        <translation>Switch (S)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location line="+411"/>
        <source>Нет устройства вывода звука</source>
        <translation>No sound output device</translation>
    </message>
    <message>
        <location line="-338"/>
        <source> с</source>
        <translation> s</translation>
    </message>
    <message>
        <location line="-138"/>
        <source>Не удалось записать %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <location line="+114"/>
        <source>читается…</source>
        <translation>reading…</translation>
    </message>
    <message>
        <location line="+26"/>
        <source> Гц</source>
        <translation> Hz</translation>
    </message>
    <message>
        <location line="+3"/>
        <source> дБ</source>
        <translation> dB</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>тишина</source>
        <translation>silence</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>принят</source>
        <translation>accepted</translation>
    </message>
    <message>
        <location line="+31"/>
        <location line="+32"/>
        <source>Нечего запускать: нужны принятые файлы, размер блоков и PSNR.</source>
        <translation>Nothing to run: accepted files, a block length and a PSNR are needed.</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>Запуск после окончания отмены…</source>
        <translation>Starts once the cancelled sweep has stopped…</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Запуск после чтения файлов…</source>
        <translation>Starts once the files are read…</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>Выполняется…</source>
        <translation>Running…</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Запуск отменён</source>
        <translation>Start cancelled</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <location line="+56"/>
        <source>Отменено: готово ячеек %1 из %2</source>
        <translation>Cancelled: %1 of %2 cells done</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Готово: ячеек %1, пропущено %2, сбоев архиваторов %3</source>
        <translation>Done: %1 cells, %2 skipped, %3 archiver failures</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>ячеек: %v из %m, осталось %1</source>
        <translation>cells: %v of %m, %1 left</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>ячеек: %v из %m, отмена…</source>
        <translation>cells: %v of %m, cancelling…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>ячеек: %v из %m, готово</source>
        <translation>cells: %v of %m, done</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>ячеек: %v из %m, отменено</source>
        <translation>cells: %v of %m, cancelled</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>ячеек: %v из %m, прервано ошибкой</source>
        <translation>cells: %v of %m, stopped by an error</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Нет ячеек</source>
        <translation>No cells</translation>
    </message>
    <message>
        <location line="+52"/>
        <source>%1: блок %2, цель %3 дБ: строится…</source>
        <translation>%1: block %2, target %3 dB: building…</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>%1: блок %2, цель %3 дБ, шаг %4, PSNR %5 дБ, SNR %6 дБ</source>
        <translation>%1: block %2, target %3 dB, step %4, PSNR %5 dB, SNR %6 dB</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Ячейка ещё строится</source>
        <translation>The cell is still being built</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Нечего играть: выберите ячейку</source>
        <translation>Nothing to play: select a cell</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Устройство вывода звука не принимает звук %1 Гц, 16 бит, моно</source>
        <translation>The sound output device does not take %1 Hz, 16-bit, mono sound</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Не удалось начать вывод звука</source>
        <translation>Could not start the sound output</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>остановлено</source>
        <translation>stopped</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1, %2 с</source>
        <translation>%1, %2 s</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>восстановленный</source>
        <translation>restored</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>исходный</source>
        <translation>source</translation>
    </message>
    <message>
        <location filename="../background_work.cpp" line="+20"/>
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
        <source>%1, %2 с%3</source>
        <translation>%1, %2 s%3</translation>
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
        <source>%1: блок %2, цель %3 дБ</source>
        <translation>%1: block %2, target %3 dB</translation>
    </message>
    <message>
        <source>среднее %1 файлов: блок %2, цель %3 дБ</source>
        <translation>mean of %1 files: block %2, target %3 dB</translation>
    </message>
    <message>
        <source>цель не достигнута: все индексы 0, PSNR выше цели</source>
        <translation>target not reached: every index 0, PSNR above the target</translation>
        <source>хвост без кодирования</source>
        <translation>uncoded tail</translation>
    </message>
</context>
<context>
    <name>SpectrogramView</name>
    <message>
        <location filename="../spectrogram_view.cpp" line="+94"/>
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
        <location filename="../waveform_view.cpp" line="+233"/>
        <source>ошибка, ±%1</source>
        <translation>error, ±%1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>исходный (синий) и восстановленный (оранжевый)</source>
        <translation>source (blue) and restored (orange)</translation>
    </message>
    <message>
        <source>хвост без кодирования →</source>
        <translation>uncoded tail →</translation>
    </message>
</context>
<context>
    <name>ColourBar</name>
    <message>
        <source>дБ</source>
        <translation>dB</translation>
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
</TS>
