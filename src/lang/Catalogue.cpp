/*
 * Maps text keys to Chinese and English wording and hands callers the one for the current
 * language. A lookup scans the constant table for the key's built-in pair, then passes key and
 * pair to the shared LangList, whose own entry for that key wins; where it has none, it stores the
 * pair. While LangList is null, LanguageSetting makes the choice instead. The usual errno values
 * are first turned into keys and then take the same path. As a lookup can add to LangList, threads
 * that share it need a lock around these calls.
 */
#include "Catalogue.h"
#include "LangList.h"

#include <cerrno>
#include <cstring>

// Starts null, and this code neither creates nor frees the object. GetText reads the pointer
// afresh at each call, so texts can be asked for before it is set, and a new table takes effect
// from the next call; strings already handed out keep their old wording. Whoever deletes the table
// has to point this at another one, or at null, before the next lookup.
TLangList *LangList = nullptr;
// True picks Chinese, false English. It counts just while LangList is null; after that the table's
// own IsChinese decides, so changing this flag alone does not change the language of later texts.
// As it starts true, texts asked for before either variable is set come out in Chinese.
bool LanguageSetting = true;

namespace {
// The built-in texts, in their stored order.
const CatalogueEntry kCatalogue[] = {
    {"lang_System_Title", u8"TAV-GPRS-DTU", u8"TAV-GPRS-DTU"},
    {"lang_Menu_File", u8"文件(&F)", u8"File(&F)"},
    {"lang_Menu_Lang", u8"English(&L)", u8"中文(&L)"},
    {"lang_Menu_Help", u8"帮助(&H)", u8"Help(&H)"},
    {"lang_Menu_Default", u8"恢复默认配置", u8"Write default"},
    {"lang_Menu_Read", u8"读取设备配置", u8"Read Dev Config"},
    {"lang_Menu_WriteAll", u8"配置全部参数", u8"Write All Config"},
    {"lang_Menu_AT", u8"AT指令发送", u8"Send AT commands"},
    {"lang_Menu_Exit", u8"退出程序", u8"Exit"},
    {"lang_Menu_About", u8"关于...", u8"About..."},
    {"lang_Menu_Update", u8"检查更新", u8"Check Update"},
    {"lang_Menu_Web", u8"访问站点", u8"Website"},
    {"lang_Menu_Message", u8"短信配置方式", u8"SMS configuration instructions"},
    {"lang_Command_Open", u8"打 开", u8"Open"},
    {"lang_Command_Close", u8"关 闭", u8"Close"},
    {"lang_grp_OpenCom", u8" 计算机串口参数 ", u8" Computer Com "},
    {"lang_grp_Prarm", u8" DTU设备参数设置 ", u8"DTU Parameters Config "},
    {"lang_Lbl_ComName", u8"串口号", u8"ComName"},
    {"lang_Lbl_ComBaudRate", u8"波特率", u8"BaudRate"},
    {"lang_Lbl_DTUBaudRate", u8"设备波特率", u8"DTU BaudRate"},
    {"lang_Lbl_APN", u8"APN账号", u8"APN Name"},
    {"lang_Lbl_WaitTime", u8"串口打包时间", u8"Wait Time"},
    {"lang_Lbl_ms", u8"毫秒", u8"ms"},
    {"lang_Lbl_Byte", u8"字节", u8"Byte"},
    {"lang_Lbl_WaitLen", u8"串口打包长度", u8"Wait Length"},
    {"lang_Lbl_HeartbeatTime", u8"心跳包发送间隔", u8"Heartbeat Time"},
    {"lang_Lbl_s", u8"秒", u8"s"},
    {"lang_Lbl_TSNet", u8"网络链接", u8"Network"},
    {"lang_Lbl_Enable", u8"启用这个网络链接", u8"Enable"},
    {"lang_Lbl_IP", u8"目标IP或域名", u8"IP / DomainName"},
    {"lang_Lbl_Port", u8"目标端口", u8"Remote Port"},
    {"lang_Lbl_NetProtocol", u8"网络协议", u8"NetProtocol"},
    {"lang_Lbl_Info", u8"信息提示区", u8"Information"},
    {"lang_Lbl_ComParam", u8"检验/数据/停止", u8"Parity/data/stop"},
    {"lang_Lbl_DevID", u8"注册包格式", u8"Device ID"},
    {"lang_Lbl_HeartbeatFormat", u8"心跳包格式", u8"Heartbeat Format"},
    {"lang_Lbl_RestartTime", u8"自动重启时间", u8"Restart Time"},
    {"lang_Lbl_Clear", u8"清空显示区", u8"Clear information"},
    {"lang_cbb_CMNET", u8"移动", u8"CMNET"},
    {"lang_cbb_UNINET", u8"联通", u8"UNINET"},
    {"lang_cbb_Other", u8"其他", u8"Other"},
    {"lang_DownWeb", DTU_DOWNLOAD_CN, DTU_DOWNLOAD_EN},
    {"lang_About_Title", u8"关于本程序", u8"About this"},
    {"lang_About_Version", u8"版本：", u8"Version:"},
    {"lang_About_Yes", u8"确 认", u8"OK"},
    {"lang_About_Description", u8"", u8"\r\nIt is used for TAV-GPRS232-DTU config."},
    {"lang_About_Contact", u8"联系我们：", u8"Contact Us:"},
    {"lang_About_Website", DTU_WEB_CN, DTU_WEB_EN},
    {"lang_About_Tel", DTU_SUPPORT_TEL, DTU_SUPPORT_TEL},
    {"lang_About_Email", DTU_SUPPORT_EMAIL, DTU_SUPPORT_EMAIL},
    {"lang_Info_ComIsOpen", u8"[提示]：串口未开启！请先打开串口。", u8"[Note]: Com is not Opened, Open Com first, Please!"},
    {"lang_Info_Send", u8"[发送]：", u8"[Send]:"},
    {"lang_Info_Receive", u8"[接收]：", u8"[Receive]:"},
    {"lang_Info_SendInfo", u8"[提示]：设备已启动，请在15秒内完成读取和配置。", u8"[Note]: The device has been started, Send The configuration information in 15 seconds.please."},
    {"lang_Info_SetSuccess", u8"[提示]：参数设置成功。", u8"[Note]: Parameter set successfully."},
    {"lang_Info_ReadSuccess", u8"[提示]：参数读取成功。", u8"[Note]:Parameter read successfully."},
    {"lang_receive_Timeout", u8"[提示]：接收数据超时！[接收数据超时原因，设备启动之后需要在前15秒内完成读取和配置参数，如需重新配置参数请将模块断电重启，启动之后前15秒内配置]", u8"[Note]: Receive data timeout![the reason of receiving data timeout, after the equipment start,  please read and config parameters within 15 seconds ,want to reconfigure parameter? please restart module, and configure it within 15 seconds after restart]"},
    {"lang_Info_ComInuse", u8"[提示]：串口不存在或被占用，请检查该串口是否存在或关闭其他占用此串口的软件！", u8"[Note]: Com is in use or not existing, please close other software which use this Com Port."},
    {"lang_Hint_APN", u8"设置设备的APN账号。", u8"Config APN Name."},
    {"lang_Hint_ComBaudRate", u8"设置设备的波特率。", u8"Config Device Com BaudRate."},
    {"lang_Hint_ComParam", u8"设置设备的波特率参数。", u8"Config Device Com BaudRate parameter."},
    {"lang_Hint_DevID", u8"设置设备的ID。（16进制）", u8"Config ID.(HEX)"},
    {"lang_Hint_HeartbeatFormat", u8"设置设备的心跳包数据格式(16 进制)。", u8"Config The heartbeat packet data Format(HEX)."},
    {"lang_Hint_HeartbeatTime", u8"如果启动网络链接时指定需要自动重连，在链接被意外断开后，等待了 < keepalive_wait > 秒后，会重新建立服务器连接，该配置仅仅对客户端链接有效。\r\n如果启动网络链接时指定需要发送心跳包，在链接空闲 < keepalive_wait > 秒后，会自动发送心跳包到服务器，该配置仅仅对客户端链接有效。", u8"If The specified automatic reconnection start NetWork link,The link is accidentally disconnected, waiting for < keepalive_wait > seconds, to a server connection is established, The configuration is only effective to client link.\r\nif the specified send heartbeat packet start NetWork link, The link idle < keepalive_wait > seconds later, automatically Send a heartbeat packet to The server, The configuration is only effective to client link."},
    {"lang_Hint_WaitLen", u8"设备在收到 < wait_data_len > 个字节数据后，马上发送到连接服务器。", u8"Device in The received < wait_data_len > bytes of data, and Send to connect to The server."},
    {"lang_Hint_WaitTime", u8"在串口收到不足 < wait_data_len > 字节数的数据时，模块等待 < wait_time > 毫秒后仍然没有再收到串口数据时启动发送缓冲区数据。", u8"In The serial received < wait_data_len > bytes of data, module for < wait_time > milliseconds later still not received serial data to start sending data buffer."},
    {"lang_Hint_ResetTime", u8"范围：1800-无限，设置设备无网络数据传输时的重启时间，最好大于2分钟。", u8"Range: 1800- infinite, set the equipment without network data transmission when the restart time, preferably more than 2 minutes."},
    {"lang_Hint_Message", u8"1、修改IP：\r\n   短信内容：540273,setip:0,<ipaddr>\r\n   比如：IP为192.0.2.166 则短信内容为：540273,setip:0,192.0.2.166\r\n   返回：SETIP OK\r\n2、修改端口号：\r\n   短信内容：540273,setport:0,<port>\r\n   比如：端口号为：7100 则短信内容为：540273,setport:0,7100\r\n   返回：SETPORT OK\r\n3、重启模块按新的设置工作：\r\n   短信内容：540273,reset\r\n   返回:RESET OK\r\n4、查询状态：\r\n   短信内容：540273,status\r\n5、修改波特率：\r\n   短信内容：540273,setbaud:<BaudRate>\r\n   比如：波特率为115200 则短信内容为：540273,setbaud:0,115200\r\n\r\n   这样DTU就会按新的IP端口号工作了", u8"1.Change IP:\r\n   Send Message:540273,setip:0,<ipaddr>\r\n   For example:if IP=192.0.2.166 then,Send Message:540273,setip:0,192.0.2.166\r\n   Return:SETIP OK\r\n2.Change Port:\r\n   Send Message:540273,setport:0,<port>\r\n   For example:if Port=7100 then,Send Message:540273,setport:0,7100\r\n   Return:SETPORT OK\r\n3.Restart module according to the new set of work:\r\n   Send Message:540273,reset\r\n   Return:RESET OK\r\n4.Query state:\r\n   Send Message:540273,status\r\n5.Change BaudRate:\r\n   Send Message:540273,setbaud:<baudrate>\r\n   For example:if BaudRate=115200 then,Send Message:540273,setbaud:0,115200\r\n\r\n   The Device Will work on the new IP/port."},
    {"lang_APN_APNEmpty", u8"APN账号不能为空！", u8"APN account can not be empty!"},
    {"lang_APN_Title", u8"APN设置", u8"APN Setting"},
    {"lang_APN_APN", u8"APN：", u8"APN:"},
    {"lang_APN_Account", u8"账号：", u8"Account:"},
    {"lang_APN_Password", u8"密码：", u8"Password:"},
    {"lang_APN_OK", u8"确 定", u8"OK"},
    {"lang_Lbl_IDMode0", u8"连接即发注册包", u8"Connecte send ID"},
    {"lang_Hint_IDMode0", u8"当TCP连接时，发送第一个数据包为设备ID，用于服务器识别链接，之后的数据正常发送。", u8"When the TCP connection, sending the first packet equipment ID, used for server identification link, after the normal data transmission."},
    {"lang_Lbl_IDMode1", u8"数据带注册包", u8"Data with ID"},
    {"lang_Hint_IDMode1", u8"发送的每个数据包都由设备ID和数据包组成，设备ID用于服务器识别链接。", u8"Each data packet sent by the device ID and data packets, ID for the server to identify the link equipment."},
    {"lang_Lbl_WorkMode", u8"工作模式", u8"WorkMode"},
    {"lang_Hint_WorkMode", u8"设备的工作模式：\r\n   透传模式：数据完全透传；\r\n   串口命令模式：根据串口发送的指令，发送给指定网络目标；\r\n   AT指令模式：系统AT指令操作；", u8"Device workmode:\r\n   Transmission mode: complete data transmission;\r\n   serial command mode: according to the serial port to send commands, sent to the designated target network;\r\n   AT instruction mode: system AT operating instructions;"},
    {"lang_Cbb_TransparentMode", u8"透传模式", u8"Transmission mode"},
    {"lang_Lbl_COMMode", u8"串口命令模式", u8"serial command mode"},
    {"lang_Lbl_ATMode", u8"AT指令模式", u8"AT instruction mode"},
    {"lang_AT_Title", u8"AT指令发送", u8""},
    {"lang_AT_Send", u8"发 送", u8"Send"},
    // Texts of our own, kept after the original entries.
    {"lang_Info_APNEmpty", u8"[提示]：APN账号为空，未发送任何命令。请先设置APN。", u8"[Note]: The APN is empty, nothing was sent. Set the APN first."},
    {"lang_Info_SetRefused", u8"[提示]：参数未全部设置成功，设备拒绝了：", u8"[Note]: Not all parameters were set, the device refused: "},
    {"lang_Info_WriteStopped", u8"[提示]：配置已中止，设备未接受：", u8"[Note]: Writing stopped, the device did not accept: "},
    {"lang_Info_ReplyFailed", u8"[提示]：无法解读设备的回复，操作已中止：", u8"[Note]: The device's reply could not be read, the sequence stopped: "},
    {"lang_Info_HexKept", u8"[提示]：数据含有非文本字节，保持16进制显示：", u8"[Note]: Kept in HEX, the bytes are not plain text: "},
    {"lang_Info_FileNotText", u8"[提示]：文件含有非文本内容，仅使用了其中可读的部分：", u8"[Note]: The file holds bytes that are not text; only its readable lines were used: "},
    {"lang_Info_Verifying", u8"[提示]：正在读回设备配置以核对……", u8"[Note]: Reading the device back to check the write..."},
    {"lang_Info_Differs", u8"[提示]：不一致：", u8"[Note]: Differs: "},
    {"lang_Info_Written", u8"写入", u8"written"},
    {"lang_Info_ReadBack", u8"读回", u8"read back"},
    {"lang_Info_Verified", u8"[提示]：核对无误，设备保存的参数与写入的一致。", u8"[Note]: Verified: the device holds what was written."},
    {"lang_Info_NotVerified", u8"[提示]：核对未通过。", u8"[Note]: Not verified."},
    {"lang_Info_NextUnit", u8"[提示]：下一个设备的注册包：", u8"[Note]: Next unit's registration packet: "},
    {"lang_Info_BadPattern", u8"[提示]：编号格式无效，未写入任何参数：", u8"[Note]: The numbering pattern is not valid, nothing was written: "},
    {"lang_Info_LogFailed", u8"无法写入工作记录 %1：%2", u8"The bench log %1 cannot be written: %2"},
    {"lang_Menu_Bench", u8"批量配置(&B)", u8"Bench(&B)"},
    {"lang_Menu_PowerUpNothing", u8"设备上电后：不操作", u8"On power-up: do nothing"},
    {"lang_Menu_PowerUpRead", u8"设备上电后：读取设备配置", u8"On power-up: read"},
    {"lang_Menu_PowerUpWrite", u8"设备上电后：配置全部参数", u8"On power-up: write all"},
    {"lang_Menu_Verify", u8"配置后读回核对", u8"Verify after write"},
    {"lang_Menu_Numbering", u8"设备编号...", u8"Unit numbering..."},
    {"lang_Menu_BenchLog", u8"工作记录...", u8"Bench log..."},
    {"lang_Menu_SaveProfile", u8"保存参数文件...", u8"Save profile..."},
    {"lang_Menu_LoadProfile", u8"载入参数文件...", u8"Load profile..."},
    {"lang_Menu_SaveInfo", u8"保存信息...", u8"Save information..."},
    {"lang_Bench_VerifyOn", u8"核对：开", u8"verify on"},
    {"lang_Bench_NextUnit", u8"下一个：", u8"next: "},
    {"lang_Bench_LogTo", u8"记录到：", u8"log: "},
    {"lang_Bench_ProfileFilter", u8"参数文件 (*.ini);;所有文件 (*)", u8"Profiles (*.ini);;All files (*)"},
    {"lang_Bench_TextFilter", u8"文本文件 (*.txt);;所有文件 (*)", u8"Text files (*.txt);;All files (*)"},
    {"lang_Bench_CsvFilter", u8"CSV 文件 (*.csv);;所有文件 (*)", u8"CSV files (*.csv);;All files (*)"},
    {"lang_Bench_ProfileNotSaved", u8"参数文件未能保存：", u8"The profile could not be saved: "},
    {"lang_Bench_ProfileRefused", u8"参数文件未载入，面板未改变。", u8"The profile was not loaded; the panel is unchanged. "},
    {"lang_Bench_ProfileCannotRead", u8"无法读取文件：", u8"The file cannot be read: "},
    {"lang_Bench_ProfileNoSection", u8"文件中没有 [DTU] 段。", u8"The file has no [DTU] section."},
    {"lang_Bench_ProfileUnknownKey", u8"不是参数文件的键名。", u8"is not a profile key."},
    {"lang_Bench_ProfileNotANumber", u8"不是数字。", u8"is not a number."},
    {"lang_Bench_ProfileOutOfRange", u8"超出允许的范围。", u8"is out of range."},
    {"lang_Bench_ProfileNotHex", u8"不是16进制数据。", u8"is not hexadecimal."},
    {"lang_Bench_InfoNotSaved", u8"信息未能保存：", u8"The information could not be saved: "},
    {"lang_Bench_NumberingOn", u8"为每个设备写入自己的注册包", u8"Give each unit its own registration packet"},
    {"lang_Bench_Pattern", u8"格式：", u8"Pattern:"},
    {"lang_Bench_NextNumber", u8"下一个编号：", u8"Next number:"},
    {"lang_Bench_Example", u8"注册包：", u8"Packet:"},
    {"lang_Bench_PatternHelp", u8"格式中需含 {n} 或 {n:4}（补零到4位）", u8"The pattern needs {n}, or {n:4} for 4 digits with zeros"},
    {"lang_Bench_LogOn", u8"每次操作后追加一行到工作记录", u8"Append a line per action to the bench log"},
    {"lang_Bench_LogFile", u8"记录文件：", u8"Log file:"},
    {"lang_Bench_Choose", u8"选择...", u8"Choose..."},
    {"lang_Info_PortDenied", u8"[提示]：没有打开串口的权限：", u8"[Note]: No permission to open the port "},
    {"lang_Info_PortDeniedFix", u8"请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后注销并重新登录。", u8"Add your user to the dialout group (sudo usermod -aG dialout $USER), then log out and in again."},
    {"lang_Info_PortBusy", u8"[提示]：串口被其他程序占用：", u8"[Note]: Another program holds the port: "},
    {"lang_Info_PortMissing", u8"[提示]：串口不存在：", u8"[Note]: There is no such port: "},
    {"lang_Info_PortIs", u8"[提示]：", u8"[Note]: "},
    {"lang_Ask_CloseUnsaved", u8"设置无法保存。仍要退出程序吗？", u8"The settings cannot be saved. Exit anyway?"},
    {"lang_Info_CounterNotSaved", u8"无法在 %1 中保存设备编号，未写入任何设备：%2", u8"The unit number cannot be kept in %1, no unit is written: %2"},
    {"lang_Info_NoNumberLeft", u8"[提示]：没有可用的设备编号了，未写入任何参数。", u8"[Note]: No unit number is left; nothing was written."},
    {"lang_Info_NumberTooWide", u8"[提示]：编号超出格式的位数，未写入任何参数：", u8"[Note]: The number is wider than the pattern allows; nothing was written: "},
    {"lang_Bench_Blocked", u8"已停止：", u8"stopped: "},
    {"lang_Bench_OptionsNotSaved", u8"批量配置选项未能保存：", u8"The bench options could not be saved: "},
    {"lang_Info_ReadIncomplete", u8"[提示]：设备未报告以下参数，面板中保留原值：", u8"[Note]: The device did not report these settings; the panel keeps what it held: "},
    {"lang_Info_Restarted", u8"[提示]：设备在操作过程中重新启动，本次操作未完成。", u8"[Note]: The device restarted during the operation; it did not complete."},
    {"lang_Bench_ProfileLine", u8"第 %1 行：", u8"line %1: "},
    {"lang_Bench_ProfileBadLine", u8"不是键、注释、段名或空行。", u8"is not a key, a comment, a section or blank."},
    {"lang_Bench_ProfileDuplicate", u8"重复出现。", u8"is given twice."},
    {"lang_Bench_ProfileOutside", u8"不在 [DTU] 段中。", u8"is outside the [DTU] section."},
    {"lang_Info_PortWaiting", u8"[提示]：等待串口重新接入，接入后自动打开。", u8"[Note]: Waiting for the port to come back; it is reopened by itself."},
    {"lang_Info_PortBack", u8"[提示]：串口已重新接入并打开：", u8"[Note]: The port is back and open again: "},
    {"lang_Info_FindingSpeed", u8"[提示]：设备未以本机波特率应答，正在查找其波特率……", u8"[Note]: The device does not speak this port's speed; looking for its speed..."},
    {"lang_Info_SpeedFound", u8"[提示]：已找到设备波特率：", u8"[Note]: The device's speed found: "},
    {"lang_Info_SpeedNotFound", u8"[提示]：设备在列表中的任何波特率上均无应答。", u8"[Note]: The device answered at no speed of the list."},
    {"lang_Result_Pass", u8"合格", u8"PASS"},
    {"lang_Result_Fail", u8"不合格", u8"FAIL"},
    {"lang_Reason_Timeout", u8"无应答", u8"no reply"},
    {"lang_Reason_Refused", u8"设备拒绝命令", u8"a command refused"},
    {"lang_Reason_Stopped", u8"写入中止", u8"write stopped"},
    {"lang_Reason_Failed", u8"应答无法识别", u8"a reply not understood"},
    {"lang_Reason_NotVerified", u8"校验不符：", u8"differs: "},
    {"lang_Reason_NotChecked", u8"未能校验", u8"could not be checked"},
    {"lang_Reason_Restarted", u8"设备重新启动", u8"the unit restarted"},
    {"lang_Reason_Incomplete", u8"参数未全部报告：", u8"settings not reported: "},
    {"lang_Reason_NoNumber", u8"无可用编号", u8"no number left"},
    {"lang_Reason_NoSpeed", u8"任何波特率均无应答", u8"no answer at any speed"},
    {"lang_Reason_Interrupted", u8"已中断", u8"interrupted"},
    {"lang_Step_Write", u8"写入第 %1 步", u8"write step %1"},
    {"lang_Step_Read", u8"读取第 %1 步", u8"read step %1"},
    {"lang_Step_Verify", u8"校验", u8"verify"},
    {"lang_Unit_Number", u8"编号 %1", u8"unit %1"},
    {"lang_Counts", u8"通过 %1，失败 %2，合格率 %3%", u8"passed %1, failed %2, yield %3%"},
    {"lang_Menu_Station", u8"工位(&S)...", u8"&Station..."},
    {"lang_Station_Title", u8"工位", u8"Station"},
    {"lang_Station_Ports", u8"串口(&P)：", u8"&Ports:"},
    {"lang_Station_Start", u8"开始(&A)", u8"St&art"},
    {"lang_Station_Stop", u8"停止(&O)", u8"St&op"},
    {"lang_Station_What", u8"写入开始时主窗口参数面板中的数值，按批量配置菜单的选项（校验、编号、日志）。", u8"Writes the main window's panel values as they stand at the start, with the Bench menu's options (verify, numbering, log)."},
    {"lang_Station_NoPort", u8"请至少选择一个串口。", u8"Choose at least one port."},
    {"lang_Station_Closed", u8"串口未打开，等待接入", u8"port closed, waiting for it"},
    {"lang_Station_Waiting", u8"等待上电", u8"waiting for power-up"},
    {"lang_Station_FindingSpeed", u8"查找波特率", u8"finding the speed"},
    {"lang_Station_Writing", u8"写入第 %1 步，共 14 步", u8"writing step %1 of 14"},
    {"lang_Station_Verifying", u8"校验中", u8"verifying"},
    {"lang_Station_Reading", u8"读取中", u8"reading"},
    {"lang_Station_Stopped", u8"已停止", u8"stopped"},
    {"lang_Station_Total", u8"合计：", u8"Total: "},
    {"lang_Bench_PatternWidth", u8"{n:W} 的位数 W 须在 1 到 18 之间", u8"The width W of {n:W} goes from 1 to 18"},
    {"lang_Bench_PatternInvalid", u8"（编号格式无效）", u8"(the pattern is not valid)"},
    {"lang_Info_Note", u8"[提示]：", u8"[Note]: "},
    {"lang_Why_NoFile", u8"没有指定文件", u8"no file given"},
    {"lang_Why_Folder", u8"这是一个文件夹", u8"it is a folder"},
    {"lang_Why_NoLock", u8"无法锁定文件", u8"the file cannot be locked"},
    {"lang_Why_NotANumber", u8"[Bench] NextNumber=%1 不是数字", u8"[Bench] NextNumber=%1 is not a number"},
    {"lang_Why_NoSpace", u8"磁盘空间已满", u8"no space left on the device"},
    {"lang_Why_Quota", u8"超出磁盘配额", u8"the disk quota is used up"},
    {"lang_Why_Denied", u8"没有权限", u8"permission denied"},
    {"lang_Why_ReadOnly", u8"文件系统为只读", u8"the file system is read-only"},
    {"lang_Why_IO", u8"读写错误", u8"input/output error"},
    {"lang_Why_NoSuchFile", u8"文件或文件夹不存在", u8"no such file or folder"},
    {"lang_Info_NotLogged", u8"[提示]：此结果未能写入工作记录，已保留，记录恢复后补写：", u8"[Note]: Not in the bench log; kept, and written once the log takes lines again: "},
    {"lang_Info_LogCaughtUp", u8"[提示]：保留的结果已补写到工作记录。", u8"[Note]: The kept results are now in the bench log."},
    {"lang_Ask_CloseDuringUnit", u8"正在配置设备。现在关闭将中断本次配置（记录为“已中断”）。仍要关闭吗？", u8"A unit is being configured. Closing now interrupts it (it is logged as interrupted). Close anyway?"},
    {"lang_Bench_ProfileEmpty", u8"为空，设备不会接受。", u8"is empty; the device would not take it."},
    {"lang_Bench_ProfileZeroByte", u8"该行含有零字节。", u8"the line holds a zero byte."},
    {"lang_Info_PortStale", u8"[提示]：%1 现在指向另一个设备（其他程序的串口），不予打开；等待它重新建立。", u8"[Note]: %1 now leads to another device (another program's port); it is not opened until it is made anew."},
    {"lang_Ask_Rewind", u8"计数器当前为 %1。把下一个编号改为 %2 会再次发出已经用过的编号。确实要这样做吗？", u8"The counter is at %1. Setting the next number to %2 hands out numbers that were given already. Do that?"},
};
} // namespace

// Start of a half-open range that ends at catalogueEnd(). The rows are constant and live as long
// as the program, so a pointer to one stays valid for the whole run and must not be freed.
const CatalogueEntry *catalogueBegin() { return kCatalogue; }
// One past the last row: it may be compared with but not read. The row count is the size of the
// array divided by the size of one row, so rows can be added or removed with no count or end
// marker to update. The division needs the array itself; on a plain pointer it would give a wrong
// number, so the end has to be computed where kCatalogue is visible.
const CatalogueEntry *catalogueEnd() { return kCatalogue + sizeof(kCatalogue) / sizeof(kCatalogue[0]); }

// Gives a pointer into the table itself, not a copy. The key must not be null, since strcmp reads
// it. The cost grows with the number of rows, as there is no index on this side.
const CatalogueEntry *catalogueFind(const char *key)
{
    // The first match ends the scan, so a second row with the same key would never be reached.
    // strcmp wants the whole key in the same case: "lang_Info_Send" does not stop at
    // "lang_Info_SendInfo", and "lang_lbl_ip" does not find "lang_Lbl_IP". TLangList ignores case,
    // so a key spelt in another case can still match an entry there while it misses the built-in
    // pair here.
    for (const CatalogueEntry *e = catalogueBegin(); e != catalogueEnd(); ++e)
        if (std::strcmp(e->key, key) == 0)
            return e;
    // An unknown key is an ordinary result, so the caller has to test the pointer before reading a
    // text through it.
    return nullptr;
}

// Take "lang_Lbl_Port" with LangList set to English. The row gives the pair "目标端口" and "Remote
// Port"; if the table lacks the key, it stores both and returns "Remote Port". Had its file held
// the line lang_Lbl_Port|端口|Port, the result would be "Port" and the built-in pair would go
// unused. Placeholders such as %1 come back unfilled, so the caller supplies the arguments, and a
// replacement text in a language file has to keep the same ones.
QString GetText(const char *key)
{
    // Searched even when LangList already holds the key, because the pair has to go along as the
    // fallback. Each call therefore pays for a table scan and two conversions, which matters if it
    // is used inside a long loop.
    const CatalogueEntry *e = catalogueFind(key);
    // The table holds UTF-8 bytes in plain char, and reading them as Latin-1 would turn one
    // Chinese character into three wrong ones. The u8 literals convert to const char * only before
    // C++20 or with char8_t switched off, so a newer language standard needs changes in the table
    // and here. A key without a row gives a null string instead of a read through a null pointer.
    const QString zh = e ? QString::fromUtf8(e->chinese) : QString();
    // Both languages are decoded though one is returned: LangList stores them as a pair, so when
    // its IsChinese changes later, the other text is already there under the same key.
    const QString en = e ? QString::fromUtf8(e->english) : QString();
    // Without a table the built-in text is returned directly and nothing is recorded. The same key
    // is thus looked up again once LangList exists, and an entry from its file can then still take
    // over.
    if (!LangList)
        return LanguageSetting ? zh : en;
    // Latin-1 is enough for keys made of ASCII characters, as those in the table are; other bytes
    // would be widened one by one and not match a key decoded from UTF-8. A key known neither here
    // nor to LangList is stored there with two empty texts, so a misspelt key shows up as an empty
    // caption and not as an error.
    return LangList->GetText(QString::fromLatin1(key), zh, en);
}

// Works from the number it is given and does not read errno itself. The caller has to save errno
// right after the failing call, since later library calls may change it. The catalogue wordings
// are fragments without a full stop, such as "permission denied", so the message that shows one
// has to supply the rest of the sentence.
QString GetErrorText(int errnum)
{
    // The listed values go through GetText, so they follow the current language and a language
    // file can reword them: ENOSPC becomes "lang_Why_NoSpace" and then, in English, "no space left
    // on the device". A new case needs its row in kCatalogue as well; the compiler does not check
    // the key, and a missing row would leave the reason empty.
    switch (errnum) {
    case ENOSPC: return GetText("lang_Why_NoSpace");
    // EDQUOT comes from POSIX and is not among the values the C++ standard lists, so this line
    // ties the code to systems that define it. It is kept apart from ENOSPC because the disk may
    // still have room while the user's share is used up.
    case EDQUOT: return GetText("lang_Why_Quota");
    // Both numbers mean a refusal: EACCES usually comes from the permission bits of a file or
    // folder, EPERM from an operation the user may not do at all. They share one wording.
    case EACCES:
    case EPERM: return GetText("lang_Why_Denied");
    // Separate from the refusals above, since changing the permissions of a file does not help on
    // a file system mounted read-only.
    case EROFS: return GetText("lang_Why_ReadOnly");
    case EIO: return GetText("lang_Why_IO");
    // Opening a file for creation also fails with ENOENT when a folder in its path is missing,
    // which is why the wording names both file and folder.
    case ENOENT: return GetText("lang_Why_NoSuchFile");
    // Typically the result of opening a folder for writing.
    case EISDIR: return GetText("lang_Why_Folder");
    // The system's wording follows the C locale of the process and not LangList, so it may be in
    // another language than the text around it. strerror may reuse its buffer on a later call;
    // converting at once makes a copy, and the local 8-bit decoding matches the encoding the
    // system uses. Zero and unknown numbers end up here too and give whatever the system says for
    // them.
    default: return QString::fromLocal8Bit(std::strerror(errnum));
    }
}
