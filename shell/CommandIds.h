#pragma once
// Command ids of the main frame's menus, toolbar and accelerators. The numbers are the ones the
// drive tools, help manuals and saved layouts have always used; keep them stable.

// Toolbar 128 and the System/Parameter/Function menus.
constexpr int ID_CONNECT_DEVICE = 32865;
constexpr int ID_CONFIGURE = 32866;
constexpr int ID_OSCILLOSCOPE = 32867;
constexpr int ID_ALARM_INFO = 32868;
constexpr int ID_DICTIONARY_SEARCH = 32870;
constexpr int ID_FIRMWARE_UPDATE = 32871;
constexpr int ID_FACTORY_RESET = 32872;
constexpr int ID_ENCODER_SOFTWARE = 32873;
constexpr int ID_SERIES_COMBO = 32875;
constexpr int ID_DRIVE_RESTART = 32974;
constexpr int ID_TRIAL_OPERATION = 32975;
constexpr int ID_PRODUCT_INFO = 32978;
constexpr int ID_ZERO_OFFSET = 32984;
constexpr int ID_INERTIA_PRESUMPTION = 33057;
constexpr int ID_GAIN_ADJUSTMENT = 33059;
constexpr int ID_POSITION_TRIAL_RUN = 33061;
constexpr int ID_FREQUENCY_CHARACTERISTIC = 33063;
constexpr int ID_HISTORICAL_ALARM = 33065;

// Window management (no menu item carries it).
constexpr int ID_WINDOW_LIST = 32825;

// Docking panes "Device State".
constexpr int ID_DEVICE_PANE = 32791;
constexpr int ID_DEVICE_PANE2 = 32792;

// Help manuals.
constexpr int ID_HELP_KV2D_PLUS = 32945;
constexpr int ID_HELP_TR7N_ETHERCAT = 32946;
constexpr int ID_HELP_TR7N_PROFINET = 32950;
constexpr int ID_HELP_KV2D_MECHATROLINK2 = 32953;
constexpr int ID_HELP_TR7N_MECHATROLINK3 = 32979;
constexpr int ID_HELP_DVK_SINGLE_AXIS = 32980;
constexpr int ID_HELP_DVK_TWO_AXIS = 32981;

// Visual looks (menu "Application Look" / "Layout").
constexpr int ID_VIEW_APPLOOK_OFF_2000 = 32826;
constexpr int ID_VIEW_APPLOOK_OFF_XP = 32827;
constexpr int ID_VIEW_APPLOOK_OFF_2003 = 32828;
constexpr int ID_VIEW_APPLOOK_WIN_XP = 32829;
constexpr int ID_VIEW_APPLOOK_VS_2005 = 32830;
constexpr int ID_VIEW_APPLOOK_2007_BLUE = 32831;
constexpr int ID_VIEW_APPLOOK_2007_BLACK = 32832;
constexpr int ID_VIEW_APPLOOK_2007_SILVER = 32833;
constexpr int ID_VIEW_APPLOOK_2007_AQUA = 32834;
constexpr int ID_VIEW_APPLOOK_VS_2008 = 32835;
constexpr int ID_VIEW_APPLOOK_VS_2010 = 32836;
constexpr int ID_VIEW_APPLOOK_2010_BLUE = 32837;
constexpr int ID_VIEW_APPLOOK_2010_BLACK = 32838;
constexpr int ID_VIEW_APPLOOK_2010_SILVER = 32839;
constexpr int ID_VIEW_APPLOOK_WIN7 = 32840;
constexpr int ID_VIEW_APPLOOK_VS_2012_LIGHT = 32841;
constexpr int ID_VIEW_APPLOOK_VS_2012_DARK = 32842;
constexpr int ID_VIEW_APPLOOK_VS_2012_BLUE = 32843;
constexpr int ID_VIEW_APPLOOK_2013_WHITE = 32844;
constexpr int ID_VIEW_APPLOOK_2013_LIGHT_GRAY = 32845;
constexpr int ID_VIEW_APPLOOK_2013_DARK_GRAY = 32846;
constexpr int ID_VIEW_APPLOOK_FIRST = ID_VIEW_APPLOOK_OFF_2000;
constexpr int ID_VIEW_APPLOOK_LAST = ID_VIEW_APPLOOK_2013_DARK_GRAY;

// Framework standard commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;

// Control ids of the frame's bars.
constexpr int ID_TOOLBAR_MAIN = 59392;
constexpr int ID_STATUS_BAR = 59393;
