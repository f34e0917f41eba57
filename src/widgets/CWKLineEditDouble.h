// The numeric entry field for decimals.
#pragma once

#include "widgets/CWKDoubleValidator.h"
#include "widgets/CWKNumericLineEdit.h"

// Names itself as Edit, so its rotary and wheel switches are separate from those of the
// whole-number edit.
class CWKLineEditDouble : public CWKRangedLineEdit<CWKLineEditDouble, CWKDoubleValidator> {
    Q_OBJECT
public:
    explicit CWKLineEditDouble(QWidget* parent = nullptr);
    ~CWKLineEditDouble() override;

    QSize sizeHint() const override;

signals:
    void valueChanged();

public slots:
    void vSetRange(double bottom, double top, int decimals);
    void vReturnPressed();
    void vValidateText(QString& text);

protected:
    // Parameters of float or double values.
    bool bShowsValueType(Murn::ValueType type) const override;
    // Six significant digits at most, without padding: 0.5 stays 0.5.
    QString qstrValueText(double value) const override;
    QString qstrTextAtPosition(double position) const override;
    QString qstrTextAfterWheelStep(int direction) const override;
    // The base class declares no signal, so it announces a change through this override.
    void vEmitValueChanged() override { emit valueChanged(); }
};
