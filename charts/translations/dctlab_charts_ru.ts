<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>RdChart</name>
    <message>
        <source>memoryless entropy H0</source>
        <translation>энтропия без памяти H0</translation>
    </message>
    <message>
        <source>dctlab coder</source>
        <translation>кодер dctlab</translation>
    </message>
    <message>
        <source>PSNR of the coefficients, dB (peak 10⁸)</source>
        <translation>PSNR коэффициентов, дБ (пик 10⁸)</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>дБ</translation>
    </message>
    <message>
        <source>SNR of the restored samples, dB</source>
        <translation>SNR восстановленных отсчётов, дБ</translation>
    </message>
    <message>
        <source>segmental SNR of the restored samples, dB</source>
        <translation>сегментный SNR восстановленных отсчётов, дБ</translation>
    </message>
    <message>
        <source>segmental SNR</source>
        <translation>сегментный SNR</translation>
    </message>
    <message>
        <source>log-spectral distance, dB (lower is better)</source>
        <translation>лог-спектральное расстояние, дБ (меньше — лучше)</translation>
    </message>
    <message>
        <source>compression ratio</source>
        <translation>коэффициент сжатия</translation>
    </message>
    <message>
        <source>ratio</source>
        <translation>сжатие</translation>
    </message>
    <message>
        <source>geometric mean</source>
        <translation>среднее геометрическое</translation>
    </message>
    <message>
        <source>bit rate, kbit/s</source>
        <translation>битрейт, кбит/с</translation>
    </message>
    <message>
        <source>rate</source>
        <translation>битрейт</translation>
    </message>
    <message>
        <source>kbit/s</source>
        <translation>кбит/с</translation>
    </message>
    <message>
        <source>mean</source>
        <translation>среднее</translation>
    </message>
    <message>
        <source>target not reached</source>
        <translation>цель не достигнута</translation>
    </message>
    <message>
        <source>single files</source>
        <translation>отдельные файлы</translation>
    </message>
    <message>
        <source>cannot write the chart to %1: not a regular file</source>
        <translation>не удалось записать график в %1: это не обычный файл</translation>
    </message>
    <message>
        <source>, log scale</source>
        <translation>, логарифмическая шкала</translation>
    </message>
    <message>
        <source>%1 of %2 files</source>
        <translation>%1 по файлам: %2</translation>
    </message>
    <message>
        <source>the resolution must be %1 to %2 dpi</source>
        <translation>разрешение должно быть от %1 до %2 точек на дюйм</translation>
    </message>
    <message>
        <source>the font size must be %1 to %2 points</source>
        <translation>размер шрифта должен быть от %1 до %2 пт</translation>
    </message>
    <message>
        <source>the chart would be %1x%2 pixels: each side must be %3 to %4</source>
        <translation>график вышел бы %1x%2 пикселей: каждая сторона должна быть от %3 до %4</translation>
    </message>
    <message>
        <source>no cells to chart</source>
        <translation>нет ячеек для графика</translation>
    </message>
    <message>
        <source>the cells have no %1 ratios to chart</source>
        <translation>в ячейках нет коэффициентов сжатия «%1» для графика</translation>
    </message>
    <message>
        <source>Rate–distortion: %1</source>
        <translation>Скорость — искажение: %1</translation>
    </message>
    <message>
        <source>the chart could not be drawn</source>
        <translation>не удалось нарисовать график</translation>
    </message>
    <message>
        <source>the chart&apos;s file name must end in .svg or .png: %1</source>
        <translation>имя файла графика должно оканчиваться на .svg или .png: %1</translation>
    </message>
    <message>
        <source>cannot write the chart to %1: %2</source>
        <translation>не удалось записать график в %1: %2</translation>
    </message>
</context>
</TS>
