// The tracking pages' import of XML tracking data.
#pragma once

class QWidget;

// Asks for a tracking-data file (starting in the folder remembered under
// "LastReadTrackingDataFolder"), remembers its folder, has the engine read it into the
// project and refreshes the panels and the viewer. A cancelled choice changes nothing.
void vImportTrackingDataFromPage(QWidget* page);
