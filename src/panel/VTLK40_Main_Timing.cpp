// Timing entry and resolution: the period, the channel delays and widths,
// and the System Resolution list.
#include "panel/VTLK40_Main.h"

bool TMainForm::CheckResolution(double, double)
{
    return false;
}

void TMainForm::SetResolution() {}

void TMainForm::SetRanges() {}

void TMainForm::ResolutionSelChange(QObject *) {}

void TMainForm::PeriodAdjChange(QObject *) {}

void TMainForm::PeriodAdjKeyPress(QObject *, QChar &) {}

void TMainForm::SetChannelDelay(QObject *) {}

void TMainForm::SetChannelWidth(QObject *) {}

void TMainForm::SetChannelDelayEntry(QObject *) {}

void TMainForm::SetChannelWidthEntry(QObject *) {}

// The key-press handlers of the delay and width editors only pass their
// editor on.
void TMainForm::ChDelayAdj1KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChDelayAdj2KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChDelayAdj3KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChDelayAdj4KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChDelayAdj5KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChDelayAdj6KeyPress(QObject *Sender, QChar &)
{
    SetChannelDelayEntry(Sender);
}
void TMainForm::ChWidthAdj1KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
void TMainForm::ChWidthAdj2KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
void TMainForm::ChWidthAdj3KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
void TMainForm::ChWidthAdj4KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
void TMainForm::ChWidthAdj5KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
void TMainForm::ChWidthAdj6KeyPress(QObject *Sender, QChar &)
{
    SetChannelWidthEntry(Sender);
}
