#pragma once

class QWidget;
class RecordsClient;

// Bench -> Records...: the latest attempts of the database, filtered as
// dtu-cli history filters them, and an export to a CSV file.
void showRecords(QWidget *parent, RecordsClient *records);
