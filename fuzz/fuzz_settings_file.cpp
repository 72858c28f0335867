// The settings-file loader: any file contents split into lines, which must
// hold no line end, and lines written back must read back unchanged. Contents
// the loader's checks accept hold only short lines of text.

#include "persistence/SettingsFile.h"
#include "persistence/SettingsImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = settingsFileLines(bytes);
    qsizetype characters = 0;
    for (const QString &line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n'))
            std::abort();
        characters += line.size();
        (void)isSettingsCommentLine(line);
    }
    if (characters > bytes.size() || lines.size() > bytes.size())
        std::abort();
    if (settingsFileLines(settingsFileBytes(lines)) != lines)
        std::abort();

    if (!settingsFileTextProblem(bytes).isEmpty())
        return 0;
    for (const QString &line : lines) {
        if (line.size() > kSettingsFileMaxLine)
            std::abort();
        for (const QChar c : line)
            if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
                std::abort();
    }
    return 0;
}
