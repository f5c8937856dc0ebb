#pragma once
// Every text of the programs is Chinese; Qt's own texts (folder chooser, standard buttons) follow suit.
// Call once after the QApplication exists. False when Qt's translations are not installed.
bool installQtChineseTranslations();
