<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ExplorerWindow</name>
    <message>
        <location filename="../explorer_window.cpp" line="63"/>
        <source>dctlab: обозреватель</source>
        <translation>dctlab: explorer</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="68"/>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="69"/>
        <source>График</source>
        <translation>Chart</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="70"/>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="101"/>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="101"/>
        <source>Длительность</source>
        <translation>Duration</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="101"/>
        <source>Частота</source>
        <translation>Rate</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="101"/>
        <source>Пик</source>
        <translation>Peak</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="101"/>
        <source>Состояние</source>
        <translation>Status</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="105"/>
        <source>Файлы WAV (можно перетащить сюда файлы и папки):</source>
        <translation>WAV files (drop files and folders here):</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="108"/>
        <source>Добавить файлы…</source>
        <translation>Add files…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="109"/>
        <source>Убрать</source>
        <translation>Remove</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="115"/>
        <source>Добавить файлы</source>
        <translation>Add files</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="115"/>
        <source>Файлы WAV (*.wav *.WAV)</source>
        <translation>WAV files (*.wav *.WAV)</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="127"/>
        <source>Сетка</source>
        <translation>Grid</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="129"/>
        <source>Размер блоков:</source>
        <translation>Block length:</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="137"/>
        <source>PSNR, дБ:</source>
        <translation>PSNR, dB:</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="150"/>
        <source>Архиваторы:</source>
        <translation>Archivers:</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="161"/>
        <source>Запустить</source>
        <translation>Run</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="162"/>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="168"/>
        <source>ячеек: %v из %m</source>
        <translation>cells: %v of %m</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="204"/>
        <source>Копировать выделенное</source>
        <translation>Copy selection</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="205"/>
        <source>Экспорт CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="206"/>
        <source>Экспорт Markdown…</source>
        <translation>Export Markdown…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="216"/>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="216"/>
        <source>Markdown (*.md)</source>
        <translation>Markdown (*.md)</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="216"/>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="218"/>
        <source>Не удалось записать %1</source>
        <translation>Could not write %1</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="232"/>
        <source>Мера:</source>
        <translation>Measure:</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="234"/>
        <source>Экспорт PNG или SVG…</source>
        <translation>Export PNG or SVG…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="247"/>
        <source>Экспорт графика</source>
        <translation>Export chart</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="247"/>
        <source>Изображения (*.png *.svg)</source>
        <translation>Images (*.png *.svg)</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="264"/>
        <source>Выберите ячейку в таблице или на графике.</source>
        <translation>Select a cell in the table or on the chart.</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="271"/>
        <source>Исходный</source>
        <translation>Source</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="272"/>
        <source>Восстановленный</source>
        <translation>Restored</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="273"/>
        <source>Переключить (S)</source>
        <translation>Switch (S)</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="274"/>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="283"/>
        <source>Нет устройства вывода звука</source>
        <translation>No sound output device</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="334"/>
        <source> с</source>
        <translation> s</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="336"/>
        <source> Гц</source>
        <translation> Hz</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="338"/>
        <source> дБ</source>
        <translation> dB</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="339"/>
        <source>тишина</source>
        <translation>silence</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="340"/>
        <source>принят</source>
        <translation>accepted</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="378"/>
        <source>Нечего запускать: нужны принятые файлы, размер блоков и PSNR.</source>
        <translation>Nothing to run: accepted files, a block length and a PSNR are needed.</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="393"/>
        <source>Выполняется…</source>
        <translation>Running…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="401"/>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="444"/>
        <source>Отменено: готово ячеек %1 из %2</source>
        <translation>Cancelled: %1 of %2 cells done</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="446"/>
        <source>Готово: ячеек %1, пропущено %2, сбоев архиваторов %3</source>
        <translation>Done: %1 cells, %2 skipped, %3 archiver failures</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="460"/>
        <source>ячеек: %v из %m, осталось %1</source>
        <translation>cells: %v of %m, %1 left</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="467"/>
        <source>Нет ячеек</source>
        <translation>No cells</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="482"/>
        <source>блок %1, цель %2 дБ: PSNR %3 дБ, степень сжатия %4</source>
        <translation>block %1, target %2 dB: PSNR %3 dB, ratio %4</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="543"/>
        <source>%1: блок %2, цель %3 дБ, шаг %4, PSNR %5 дБ, SNR %6 дБ</source>
        <translation>%1: block %2, target %3 dB, step %4, PSNR %5 dB, SNR %6 dB</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="590"/>
        <source>остановлено</source>
        <translation>stopped</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="594"/>
        <source>%1, %2 с</source>
        <translation>%1, %2 s</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="595"/>
        <source>восстановленный</source>
        <translation>restored</translation>
    </message>
    <message>
        <location filename="../explorer_window.cpp" line="595"/>
        <source>исходный</source>
        <translation>source</translation>
    </message>
</context>
<context>
    <name>SpectrogramView</name>
    <message>
        <location filename="../spectrogram_view.cpp" line="94"/>
        <source>исходный</source>
        <translation>source</translation>
    </message>
    <message>
        <location filename="../spectrogram_view.cpp" line="95"/>
        <source>восстановленный (0–%1 Гц, −100…0 дБ)</source>
        <translation>restored (0–%1 Hz, −100…0 dB)</translation>
    </message>
</context>
<context>
    <name>WaveformView</name>
    <message>
        <location filename="../waveform_view.cpp" line="233"/>
        <source>ошибка, ±%1</source>
        <translation>error, ±%1</translation>
    </message>
    <message>
        <location filename="../waveform_view.cpp" line="236"/>
        <source>исходный (синий) и восстановленный (оранжевый)</source>
        <translation>source (blue) and restored (orange)</translation>
    </message>
</context>
</TS>
