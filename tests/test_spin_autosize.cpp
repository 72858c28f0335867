#include <gtest/gtest.h>

#include "widgets/plussped.h"

#include <QFont>

// An auto-sized editor shows the whole text of its widest limit: the leading
// digits must not be cut off by the spin buttons (the duty-cycle count editor
// of the front panel is built this way).
TEST(SpinAutoSize, WidestLimitFitsBesideTheButtons)
{
    for (const int pixelSize : {11, 15, 21}) {
        TPlusSpinEdit edit;
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(pixelSize);
        edit.setFont(f);
        edit.setDecimals(0);
        edit.setIncrement(1);
        edit.setMaxValue(1000000);
        edit.setMinValue(0);
        edit.setValue(1000000);
        edit.setThousandSeparator(QLatin1Char(','));
        edit.setAutoSize(true);
        EXPECT_EQ(edit.text(), QStringLiteral("1,000,000"));
        EXPECT_GE(edit.capXStart(), 0) << "font " << pixelSize;
        EXPECT_LE(edit.capXStart() + edit.fontMetrics().horizontalAdvance(edit.text()),
                  edit.upButton()->x())
            << "font " << pixelSize;
    }
}
