#include "AppFont.h"
#include "CellForm.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    sorvanel::RegisterWindowFont();

    TForm1 form;
    form.show();
    return application.exec();
}
