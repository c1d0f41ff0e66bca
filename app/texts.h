// app/texts.h: the interface texts of the desktop app, in UTF-8, kept together.
#pragma once

#define APP_TITLE "Brevan - Ray Tracing"

#define APP_TIP_LOAD "Carrega uma imagem."
#define APP_TIP_SAVE "Salva no formato TGA."
#define APP_LABEL_TRACE "RayTrace"
#define APP_TIP_TRACE "Linha a linha"
#define APP_LABEL_DISTRIBUTED "Distribuido"
#define APP_TIP_DISTRIBUTED "Ray Trace Distribuido"
#define APP_LABEL_GI "Iluminação Global"
#define APP_TIP_GI "Ray Trace com Iluminação Global"
#define APP_LABEL_PREVIEW "OpenGL"
#define APP_TIP_PREVIEW "Modo Zbuffer"
#define APP_STATUS_START "status"
// The status text after a load: width and height, each right-aligned in three columns.
#define APP_STATUS_SIZE "%3dx%3d"

// File dialogs. FLTK's own chooser appends " (pattern)" to a filter's name itself.
#define APP_OPEN_TITLE "Abertura de arquivo"
#define APP_OPEN_FILTER "Arquivo de cena \t*.rt4"
#define APP_SAVE_TITLE "Salva arquivo"
#define APP_SAVE_FILTER "Arquivo de imagem \t*.tga"

// Messages of the load and save commands.
#define APP_MSG_TITLE "Brevan"
// The file's name, then why (image/file.h's reason, with its accents).
#define APP_MSG_OPEN_FAILED "Não foi possível abrir o arquivo de cena %s: %s."
#define APP_MSG_NOT_A_FILE "O arquivo de cena %s não é um arquivo comum."
#define APP_MSG_NO_CAMERA "O arquivo de cena %s não define uma câmera (linha CAMERA)."
#define APP_MSG_NO_IMAGE "Não foi possível criar uma imagem de %d x %d pixels para a cena %s."
#define APP_MSG_SAVE_FAILED "Não foi possível salvar o arquivo de imagem %s: %s."
// A device or a pipe written on a thread of its own that failed afterwards: name, why.
#define APP_MSG_WRITE_FAILED "Não foi possível gravar %s: %s."
#define APP_MSG_NO_THREAD "Não foi possível iniciar o traçado."
// On the console after saving a picture that is not a finished trace: file, rows, height.
#define APP_MSG_SAVED_RUNNING                                                                      \
    "Imagem salva em %s durante o traçado: as %d primeiras linhas de %d; as demais estão em "    \
    "preto. O traçado continua."
#define APP_MSG_SAVED_INCOMPLETE "Imagem salva em %s incompleta: %d de %d linhas traçadas."

// The progress bar beside the status label during and after a trace: the share done (as
// "37,5%"), the time spent ("m:ss" or "h:mm:ss") and the time left ("m:ss", or in words:
// "cerca de 4 dias", "de 3 a 5 dias"), then, while the rows above the exact ones show a
// draft, a word saying so.
#define APP_PROGRESS_SHARE "%.1f%%"
#define APP_PROGRESS_STARTING "%s · %s decorridos · calculando o tempo restante"
#define APP_PROGRESS_RUNNING "%s · %s decorridos · faltam %s"
// The same, shorter, where the bar is too narrow for it.
#define APP_PROGRESS_RUNNING_SHORT "%s · %s · faltam %s"
#define APP_PROGRESS_DRAFT " · rascunho"
#define APP_PROGRESS_DONE "100%% · concluído em %s"
#define APP_PROGRESS_STOPPED "%s · interrompido após %s"

// FLTK's standard buttons and its file chooser, in Portuguese; the chooser's labels are
// placed for the English texts, so these are kept about as short.
#define APP_FL_OK "OK"
#define APP_FL_CANCEL "Cancelar"
#define APP_FL_YES "Sim"
#define APP_FL_NO "Não"
#define APP_FL_CLOSE "Fechar"
#define APP_FC_ALL_FILES "Todos os arquivos (*)"
#define APP_FC_CUSTOM_FILTER "Filtro personalizado"
#define APP_FC_EXISTING_FILE "Escolha um arquivo existente."
#define APP_FC_FAVORITES "Favoritos"
#define APP_FC_ADD_FAVORITES "Adicionar aos favoritos"
#define APP_FC_MANAGE_FAVORITES "Organizar favoritos"
#define APP_FC_FILENAME "Nome:"
#define APP_FC_FILESYSTEMS "Sistemas de arquivos"
#define APP_FC_NEW_DIRECTORY "Nome da nova pasta?"
#define APP_FC_NEW_DIRECTORY_TIP "Criar uma nova pasta."
#define APP_FC_PREVIEW "Prévia"
#define APP_FC_SAVE "Salvar"
#define APP_FC_SHOW "Tipo:"
#define APP_FC_HIDDEN "Mostrar ocultos"
#define APP_FC_FILE_EXISTS "O arquivo já existe. Deseja substituí-lo?"

// The command line of brevan.
#define APP_USAGE                                                                                  \
    "uso: brevan [--draft-after SEGUNDOS] [CENA.rt4]\n"                                            \
    "     brevan --help | --version\n"                                                             \
    "  --draft-after SEGUNDOS  um traçado com Iluminação Global que deve levar mais que\n"         \
    "                          SEGUNDOS mostra antes um rascunho da imagem inteira\n"             \
    "                          (padrão: 60; 0: sempre)\n"
#define APP_BAD_VALUE "brevan: valor inválido para %s: %s\n"
#define APP_MISSING_VALUE "brevan: falta o valor de %s (%s)\n"
#define APP_UNKNOWN_OPTION "brevan: opção desconhecida: %s\n"

#define APP_SAVE_FILTER_PNG "Imagem PNG \t*.png"

// The menu bar: each command's place as an FLTK menu path ("Menu/Item"; "&" marks the letter
// that picks it from the keyboard, Alt with it for a menu), and the tips of the commands the
// toolbar does not hold (the help window shows them beside the menus). A tooltip's second line
// names the control's shortcut.
#define APP_MENU_OPEN "&Arquivo/&Abrir cena…"
#define APP_MENU_SAVE "&Arquivo/&Salvar imagem…"
#define APP_MENU_RELOAD "&Arquivo/&Recarregar"
#define APP_TIP_RELOAD                                                                             \
    "Lê de novo o arquivo de cena; a câmera voada fica enquanto a linha CAMERA não muda."
#define APP_MENU_WATCH "&Arquivo/&Observar arquivo"
#define APP_TIP_WATCH "Recarrega a cena quando o arquivo ou uma figura dele muda."
#define APP_MENU_QUIT "&Arquivo/Sa&ir"
#define APP_TIP_QUIT "Fecha a janela e termina o programa."
#define APP_MENU_PREVIEW "&Ver/&OpenGL"
#define APP_MENU_TRACE "&Ver/&RayTrace"
#define APP_MENU_STOP "&Ver/&Parar"
#define APP_TIP_STOP "Para o traçado ou o voo em andamento e volta à prévia OpenGL."
#define APP_MENU_DISTRIBUTED "&Ver/&Distribuido"
#define APP_MENU_GI "&Ver/&Iluminação Global"
#define APP_MENU_FIT "&Ver/&Ajustar à janela"
#define APP_MENU_MESSAGES "&Ver/&Mensagens"
#define APP_TIP_MESSAGES "Mostra as mensagens da última leitura da cena."
#define APP_MENU_COPY_CAMERA "&Câmera/&Copiar câmera"
#define APP_TIP_COPY_CAMERA "Copia a linha CAMERA da vista atual."
#define APP_MENU_RECORD_FLIGHT "&Câmera/&Gravar voo"
#define APP_MENU_PLAY_FLIGHT "&Câmera/&Reproduzir voo"
#define APP_MENU_KEYS "Aj&uda/&Teclas e controles"
#define APP_TIP_KEYS "Mostra as teclas, os menus e os controles."
#define APP_MENU_ABOUT "Aj&uda/&Sobre o Brevan"
#define APP_TIP_ABOUT "Mostra a versão e as bibliotecas usadas."
#define APP_TIP_SHORTCUT "Atalho: %s"

// A picture larger than the screen: the toggle in the status line.
#define APP_LABEL_FIT "Ajustar à janela"
#define APP_TIP_FIT                                                                                \
    "Mostra a figura inteira, reduzida à janela; desligado, em tamanho real, com barras de "      \
    "rolagem. Só para uma figura maior que a tela."

// The help window ("Teclas e controles"), built from the table of commands and these lines.
#define APP_HELP_TITLE "Teclas e controles"
#define APP_HELP_NAVIGATION "Na prévia OpenGL, com o desenho em foco:"
// The navigation keys: each key's name, then what it does.
#define APP_HELP_KEY_WS "w, s"
#define APP_HELP_DOES_WS "anda 2 unidades para a frente ou para trás."
#define APP_HELP_KEY_AD "a, d"
#define APP_HELP_DOES_AD "anda 2 unidades para a esquerda ou para a direita."
#define APP_HELP_KEY_LR "←, →"
#define APP_HELP_DOES_LR "as setas esquerda e direita giram a vista 2 graus."
#define APP_HELP_KEY_UD "↑, ↓"
#define APP_HELP_DOES_UD "as setas para cima e para baixo inclinam a vista 2 graus."
#define APP_HELP_KEY_UPPER                                                                         \
    "  As maiúsculas não fazem nada; qualquer tecla para um voo que está sendo reproduzido."
#define APP_HELP_KEY_LINE "  %s: %s"
#define APP_HELP_POINTER "Com o mouse:"
#define APP_HELP_CLICK "  clique num pixel depois de um traçado: abre o inspetor de pixel."
#define APP_HELP_WHEEL "  roda: rola uma figura maior que a tela."
#define APP_HELP_DROP                                                                              \
    "  um arquivo .rt4 solto na janela abre a cena; um arquivo .voo reproduz o voo."
#define APP_HELP_TOOLBAR "A barra de ferramentas, da esquerda para a direita:"
#define APP_HELP_MENUS "Os menus:"
#define APP_HELP_ITEM "  %s (%s): %s"
#define APP_HELP_ITEM_NO_KEY "  %s: %s"
#define APP_HELP_TOOL "  %s: %s"
#define APP_HELP_ICON "ícone de %s"

// "Sobre o Brevan".
#define APP_ABOUT_TITLE "Sobre o Brevan"
#define APP_ABOUT_VERSION "Brevan %s"
#define APP_ABOUT_WHAT "Traçador de raios de mesa: prévia OpenGL e traçado linha a linha."
#define APP_ABOUT_LIBRARIES "Bibliotecas em uso:"
#define APP_ABOUT_RENDERER "OpenGL, renderizador"
#define APP_ABOUT_VENDOR "OpenGL, fornecedor"
#define APP_ABOUT_THREADS "threads do traçado"
#define APP_ABOUT_UNKNOWN "desconhecido"

// Files dropped on the window.
#define APP_DROP_UNKNOWN "O arquivo %s não é uma cena (.rt4) nem um voo (.voo)."
#define APP_DROP_NOTHING "Nenhum arquivo local no que foi solto na janela."
#define APP_FLIGHT_NEEDS_SCENE "Abra uma cena antes de reproduzir o voo %s."

// brevan --help: the table of menus and shortcuts after the usage.
#define APP_USAGE_MENUS "Menus e atalhos:"
#define APP_USAGE_NO_KEY "(sem atalho)"
#define APP_USAGE_KEYS "Teclas na prévia:"

// The window of the loader's messages.
#define APP_MESSAGES_TITLE "Mensagens da cena"
#define APP_MESSAGES_NONE_YET "Nenhuma cena lida ainda."
#define APP_MESSAGES_NONE "%s: nenhuma mensagem."
#define APP_MESSAGES_ONE "%s: 1 mensagem:"
#define APP_MESSAGES_COUNT "%s: %d mensagens:"
#define APP_MESSAGES_LINE "linha %d: %s"
#define APP_RELOAD_FAILED "A recarga falhou: %s"
#define APP_LOAD_FAILED "A leitura falhou: %s"
#define APP_SCENE_KEPT "A cena mostrada continua a anterior."
// A name the watch looks at that is no regular file (a pipe, a device, a folder): name, why.
#define APP_WATCH_IGNORED "Observar arquivo: %s não é observado: %s."

// The pixel inspector.
#define APP_INSPECT_TITLE "Inspetor de pixel"
#define APP_INSPECT_PIXEL "Pixel (%d, %d), contado da esquerda e de baixo"
#define APP_INSPECT_BYTES "Bytes: R %d, G %d, B %d"
#define APP_INSPECT_RAY "Raio primário pelo canto inferior esquerdo do pixel:"
#define APP_INSPECT_MISS "nenhum objeto; o pixel mostra o fundo."
#define APP_INSPECT_OBJECT "Objeto: %s %d (linha %d do arquivo)"
#define APP_INSPECT_MATERIAL "Material: %d (linha %d)"
#define APP_INSPECT_DISTANCE "Distância: %.6g"
#define APP_INSPECT_POINT "Ponto: (%.6g, %.6g, %.6g)"
#define APP_INSPECT_NORMAL "Normal: (%.6g, %.6g, %.6g)"
#define APP_INSPECT_BUMPED "Normal: (%.6g, %.6g, %.6g), do mapa de relevo"
#define APP_INSPECT_LIGHT "Luz %d (linha %d): %s"
#define APP_INSPECT_NO_LIGHTS "Nenhuma luz na cena."
#define APP_INSPECT_LIT "ilumina o ponto"
#define APP_INSPECT_BLOCKED "bloqueada por um objeto"
#define APP_INSPECT_BEHIND "atrás da superfície"
#define APP_KIND_SPHERE "esfera"
#define APP_KIND_TRIANGLE "triângulo"
#define APP_KIND_BOX "caixa"

// Flights: recording the camera flown with the keys, and playing a flight in the preview.
#define APP_TIP_RECORD_FLIGHT                                                                      \
    "Grava cada movimento da câmera pelas teclas; de novo, para a gravação e salva o voo."
#define APP_TIP_PLAY_FLIGHT                                                                        \
    "Abre um voo e o reproduz na prévia OpenGL; qualquer tecla, \"OpenGL\" ou Parar interrompe."
#define APP_FLIGHT_SAVE_TITLE "Salva voo"
#define APP_FLIGHT_OPEN_TITLE "Abre voo"
#define APP_FLIGHT_FILTER "Arquivo de voo \t*.voo"
#define APP_FLIGHT_READ_FAILED "Não foi possível reproduzir o voo.\n%s"
#define APP_FLIGHT_SAVE_FAILED "Não foi possível salvar o voo.\n%s"
#define APP_FLIGHT_SAVE_WHY "%s: %s"
// Asked when the save dialog of a recording was cancelled: the keys, and the two answers.
#define APP_FLIGHT_UNSAVED "O voo gravado (%d chaves) não foi salvo. Descartá-lo?"
#define APP_FLIGHT_DISCARD "Descartar"
#define APP_FLIGHT_SAVE_AGAIN "Salvar..."

// "Ver > Inspecionar pixel": the inspector's menu item, and what its window says until a pixel
// is clicked: what a click shows, and whether the canvas has a finished trace to click on.
#define APP_MENU_INSPECT "&Ver/I&nspecionar pixel"
#define APP_TIP_INSPECT                                                                            \
    "Abre o inspetor de pixel: depois de um traçado, um clique num pixel da figura mostra o que " \
    "o raio primário dele encontrou."
#define APP_INSPECT_HINT                                                                             \
    "Clique num pixel da figura traçada: aqui aparecem a posição e os bytes dele e o que o raio " \
    "primário encontrou (o objeto e a linha dele no arquivo, o material, a distância, a normal e " \
    "cada luz)."
#define APP_INSPECT_HINT_READY "O desenho mostra um traçado terminado: clique num pixel dele."
#define APP_INSPECT_HINT_TRACE                                                                     \
    "Primeiro trace a cena até o fim (RayTrace); na prévia OpenGL um clique não inspeciona nada."
