#pragma once
#include "screens/account/erepform.h"

namespace hbs::ui {

// "Call Detail Email Report Setup".
class TeRepCallDetForm : public TeRepForm {
    Q_OBJECT
public:
    explicit TeRepCallDetForm(QWidget* parent = nullptr);
    void loadCallDetailReport() { loadReport(); }
    bool saveCallDetailReport() { return saveReport(); }
};

}  // namespace hbs::ui
