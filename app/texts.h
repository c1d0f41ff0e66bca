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
// "37,5%"), the time spent ("m:ss" or "h:mm:ss") and the time left at the pace so far.
#define APP_PROGRESS_SHARE "%.1f%%"
#define APP_PROGRESS_STARTING "%s · %s decorridos · calculando o tempo restante"
#define APP_PROGRESS_RUNNING "%s · %s decorridos · faltam %s"
#define APP_PROGRESS_LONG "%s · %s decorridos · faltam cerca de %d %s"
#define APP_WAIT_HOUR "hora"
#define APP_WAIT_HOURS "horas"
#define APP_WAIT_DAY "dia"
#define APP_WAIT_DAYS "dias"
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
    "uso: brevan [CENA.rt4]\n"                                                                     \
    "     brevan --help | --version\n"
#define APP_UNKNOWN_OPTION "brevan: opção desconhecida: %s\n"

// The tools after the six controls of the toolbar.
#define APP_LABEL_RELOAD "Recarregar"
#define APP_TIP_RELOAD "Lê de novo o arquivo de cena (F5)."
#define APP_LABEL_WATCH "Observar arquivo"
#define APP_TIP_WATCH "Recarrega a cena quando o arquivo ou uma figura dele muda."
#define APP_LABEL_COPY_CAMERA "Copiar câmera"
#define APP_TIP_COPY_CAMERA "Copia a linha CAMERA da vista atual (Ctrl+C no desenho)."
#define APP_LABEL_MESSAGES "Mensagens"
#define APP_TIP_MESSAGES "Mostra as mensagens da última leitura da cena."
#define APP_SAVE_FILTER_PNG "Imagem PNG \t*.png"

// A picture larger than the screen: the toggle in the status line.
#define APP_LABEL_FIT "Ajustar à janela"
#define APP_TIP_FIT                                                                                \
    "Mostra a figura inteira, reduzida à janela (tecla z); desligado, em tamanho real, com "      \
    "barras de rolagem."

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
#define APP_LABEL_RECORD_FLIGHT "Gravar voo"
#define APP_TIP_RECORD_FLIGHT                                                                      \
    "Grava cada movimento da câmera pelas teclas; clique de novo para parar e salvar o voo."
#define APP_LABEL_PLAY_FLIGHT "Reproduzir voo"
#define APP_TIP_PLAY_FLIGHT                                                                        \
    "Abre um voo e o reproduz na prévia OpenGL; qualquer tecla ou \"OpenGL\" interrompe."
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
