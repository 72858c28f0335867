// The spin editor's number reading (ParseInBase) and its value model driven
// by a sequence of operations: typed digits, steps, focus moves, limits.

#include "platform/AppError.h"
#include "widgets/plussped.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Limits the front panel uses, and a few awkward ones.
constexpr double kLimits[] = {0,     1,          -1,   15,    1e-9, 5.2e-8, 5e-8, 10,   -10,
                              999.9, 4294967295, 1e12, -1e12, 1e-3, 0.5,    1e18, -1e18};
// The fuzzer picks a limit as a byte modulo this count, so entries can be added to the table
// freely, though that changes what existing inputs mean.
constexpr size_t kLimitCount = sizeof kLimits / sizeof kLimits[0];

// Reads the fuzzer's bytes in order, and at never passes size. Once the bytes run out byte() gives
// 0, so an empty input still sets up an editor: base 2, no decimals, both limits 0.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : data(data), size(size) {}
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    double real()
    {
        double x = 0;
        // With fewer than eight bytes left nothing is consumed and the result is 0. NaN and
        // infinity also become 0, but their eight bytes are used up.
        if (size - at >= sizeof x) {
            std::memcpy(&x, data + at, sizeof x);
            at += sizeof x;
        }
        return std::isfinite(x) ? x : 0;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t at = 0;
};

void check(const TPlusSpinEdit &edit)
{
    const double v = edit.value();
    // The range is checked only when the minimum lies below the maximum; with equal limits any
    // value passes.
    if (edit.minValue() < edit.maxValue() && (v < edit.minValue() || v > edit.maxValue()))
        std::abort();
    if (edit.text().isEmpty() || edit.focusIndex() < 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The platform is read when QApplication is constructed, so it has to be set first. The static
    // application then serves all inputs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // Bases run from 2 to 20: a byte of 18 gives 20, and 19 wraps round to 2.
    const int base = 2 + in.byte() % 19;

    // The reader on its own: any text, any base; only AppError may come out.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        ParseInBase(text, base, u'.');
    } catch (const AppError &) {
    }

    TPlusSpinEdit edit;
    edit.setBase(TBaseType(base));
    edit.setDecimals(in.byte() % 20);
    const double a = kLimits[in.byte() % kLimitCount];
    const double b = kLimits[in.byte() % kLimitCount];
    edit.setMinValue(std::min(a, b));
    edit.setMaxValue(std::max(a, b));
    if (in.byte() & 1)
        edit.setThousandSeparator(u',');
    check(edit);

    // Each pass takes at least the operation byte, so the loop ends.
    while (!in.empty()) {
        switch (in.byte() % 9) {
        case 0:
            edit.StepUp();
            break;
        case 1:
            edit.StepDown();
            break;
        case 2:
            edit.SetIncExponent(int(in.byte()) - 128);
            break;
        case 3:
            try {
                edit.EnterDigit(QChar(in.byte()));
            } catch (const AppError &) {
            }
            break;
        case 4:
            edit.RightZero();
            break;
        case 5:
            edit.setValue(in.real());
            break;
        case 6:
            edit.setIncrement(in.real());
            break;
        case 7:
            edit.setDecimals(in.byte() % 20);
            break;
        case 8:
            // The clamp keeps the double inside the range of qint64 (about 9.22e18), since
            // converting one outside it is undefined.
            edit.setIntValue(qint64(std::clamp(in.real(), -9e18, 9e18)));
            break;
        }
        // Checking after each operation makes the abort point at the step that broke the rule.
        check(edit);
    }
    return 0;
}
